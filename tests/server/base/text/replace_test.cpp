/*
 * Checks that replace_all exchanges each occurrence of one text for another in a single pass from
 * left to right.
 */
#include "server/base/text/replace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReplaceCase {
  const char* text;
  const char* from;
  const char* to;
  const char* want;
};

class ReplaceAll : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, ReplacesEveryOccurrenceOnce) {
  EXPECT_EQ(Pavona::replace_all(GetParam().text, GetParam().from, GetParam().to), GetParam().want);
}

// Replacing "a" by "aa" in "aaa" gives six letters; looking again at the inserted text would never
// end. An empty search text leaves the input as it is, and an empty replacement deletes the
// matches.
INSTANTIATE_TEST_SUITE_P(Texts, ReplaceAll,
                         testing::Values(ReplaceCase{"/api/v1/channels/UCold/videos?x=UCold", "UCold", "UCnew",
                                                     "/api/v1/channels/UCnew/videos?x=UCnew"},
                                         // The replacement is not looked at again.
                                         ReplaceCase{"aaa", "a", "aa", "aaaaaa"}, ReplaceCase{"abab", "ab", "", ""},
                                         ReplaceCase{"x=w1060-y", "=w1060-", "=w2560-", "x=w2560-y"},
                                         ReplaceCase{"unchanged", "", "x", "unchanged"},
                                         ReplaceCase{"", "a", "b", ""}));

}  // namespace
