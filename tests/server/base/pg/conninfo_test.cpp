#include "server/base/pg/conninfo.hpp"

#include "server/base/pg/error.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Pavona::Pg::ConnectionError;
using Pavona::Pg::ConnectParams;

struct RefusedCase {
  std::string conninfo;
  std::string message;  // what() of the ConnectionError
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.conninfo; }

class UnreadableConnectionStrings : public ::testing::TestWithParam<RefusedCase> {};

// libpq's own reasons, which quote what they could not read.
TEST_P(UnreadableConnectionStrings, GiveLibpqsReasonWithoutTheirSecrets) {
  try {
    ConnectParams params(GetParam().conninfo);
    FAIL() << "read";
  } catch (const ConnectionError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, UnreadableConnectionStrings,
    ::testing::Values(RefusedCase{"postgres://u:s3cret%zzPW@h/db", "invalid percent-encoded token: \"***\""},
                      RefusedCase{"postgres://u:s3cret@[::1/db",
                                  "end of string reached when looking for matching \"]\" in IPv6 host address "
                                  "in URI: \"postgres://***@[::1/db\""},
                      RefusedCase{"postgresql://u@h/db?password=hid%zzden", "invalid percent-encoded token: \"***\""},
                      // A user name is no secret, and the rest of a message stays as libpq wrote it.
                      RefusedCase{"postgres://u%zz@h/db", "invalid percent-encoded token: \"u%zz\""},
                      RefusedCase{"postgres://u:s3cret@h/db?hoost=x", "invalid URI query parameter: \"hoost\""}));

}  // namespace
