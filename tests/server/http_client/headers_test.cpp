/*
 * Checks the rules Headers applies to what is put into it: control characters in a value and
 * malformed names are refused with RequestError, while entries keep their order and names match in
 * either letter case. The value cases share one test body, in which an empty expected error
 * selects the accepting path and another text must equal the exception's message.
 */
#include "server/http_client/headers.hpp"

#include "server/http_client/errors.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace Pavona::HttpClient;

namespace {

struct ValueCase {
  std::string value;
  std::string error;  // empty: accepted
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << testing::PrintToString(c.value); }

class HeaderValues : public testing::TestWithParam<ValueCase> {};

}  // namespace

TEST_P(HeaderValues, AreCheckedForControlCharacters) {
  Headers headers;
  const auto& c = GetParam();
  if (c.error.empty()) {
    headers.set("X-Test", c.value);
    EXPECT_EQ(headers.get("x-test"), c.value);
    return;
  }
  try {
    // Refused values go in through add and accepted ones through set, so both ways in are
    // exercised.
    headers.add("X-Test", c.value);
    ADD_FAILURE() << "accepted";
  } catch (const RequestError& e) {
    EXPECT_EQ(e.what(), c.error);
  }
  // A refused add must leave no half-made entry behind.
  EXPECT_TRUE(headers.empty());
}

// The NUL case gives its length, 3, because a string built from the bare literal would end at the
// NUL and hold just "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderValues,
    testing::Values(ValueCase{"plain value; with=signs", ""}, ValueCase{"tab\tinside", ""},
                    ValueCase{"caf\xc3\xa9", ""},
                    ValueCase{"a\nb", "Header content contains invalid character '\\n'"},
                    ValueCase{"a\rb", "Header content contains invalid character '\\r'"},
                    ValueCase{std::string("a\0b", 3), "Header content contains invalid character '\\0'"},
                    ValueCase{"\x01", "Header content contains invalid character '\\u0001'"},
                    ValueCase{"\x1f", "Header content contains invalid character '\\u001F'"},
                    ValueCase{"del\x7f", "Header content contains invalid character '\\u007F'"}));

TEST(Headers, KeepOrderAndCompareNamesWithoutCase) {
  Headers headers;
  headers.add("Cookie", "a=1");
  headers.add("Accept", "*/*");
  headers.add("cookie", "b=2");
  EXPECT_EQ(headers.joined("COOKIE"), "a=1,b=2");
  // Three entries become two: set replaces both cookie entries, whatever their case, with one in
  // the first one's place.
  headers.set("Cookie", "c=3");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.begin()->name, "Cookie");
  EXPECT_EQ(headers.begin()->value, "c=3");
  headers.set_default("accept", "text/html");
  EXPECT_EQ(headers.get("Accept"), "*/*");
  EXPECT_EQ(headers.remove("ACCEPT"), 1u);
  EXPECT_FALSE(headers.contains("Accept"));
  EXPECT_THROW(headers.add("Bad Name", "x"), RequestError);
  EXPECT_THROW(headers.add("X-A\r\nX-B", "x"), RequestError);
}
