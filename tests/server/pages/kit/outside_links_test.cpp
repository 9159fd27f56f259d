// Which addresses count as the project's stand-ins: hosts under the reserved ".example" domain,
// whatever follows the host.
#include "server/pages/kit/outside_links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds one address at a time to is_stand_in and compares the answer with the expected one, so
// each row of the table at the end passes or fails as a test of its own.
struct Case {
  std::string address;
  bool want;
};

class StandIn : public testing::TestWithParam<Case> {};

TEST_P(StandIn, IsAHostUnderDotExample) {
  EXPECT_EQ(Pavona::Frontend::is_stand_in(GetParam().address), GetParam().want) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, StandIn,
                         testing::Values(Case{"https://docs.nimbrel.example/faq/", true},
                                         Case{"https://nimbrel.example", true}, Case{"redirect.nimbrel.example", true},
                                         Case{"https://a.example:8443/x", true}, Case{"https://a.example?q=1", true},
                                         Case{"https://example.org/fork", false},
                                         Case{"https://www.example.com/", false}, Case{"https://a.example.org/", false},
                                         Case{"https://host/path.example", false},
                                         Case{"/redirect?referer=x.example", false}, Case{"", false}));

}  // namespace
