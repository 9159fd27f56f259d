/*
 * Checks the helpers that copy description text piece by piece with positions counted in UTF-16
 * units while the text itself is UTF-8. A CharCursor holds the position between calls, and
 * copy_string appends HTML-escaped text to the output and returns the units it consumed.
 */
#include "server/content/videos/description.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pavona::Videos::CharCursor;
using Pavona::Videos::copy_string;
using Pavona::Videos::utf16_length;

struct LengthCase {
  std::string text;
  std::int32_t want;
};

class DescriptionUtf16Length : public testing::TestWithParam<LengthCase> {};

TEST_P(DescriptionUtf16Length, CountsUnits) { EXPECT_EQ(utf16_length(GetParam().text), GetParam().want); }

// A character outside the basic plane takes two units, so the mixed text counts 1 + 1 + 1 + 2 = 5.
INSTANTIATE_TEST_SUITE_P(Texts, DescriptionUtf16Length,
                         testing::Values(LengthCase{"abc", 3}, LengthCase{"", 0}, LengthCase{"\u00e9", 1},
                                         LengthCase{"\U0001F600", 2}, LengthCase{"a\u20acb\U0001F600", 5},
                                         // A stray byte and a surrogate encoded in UTF-8 read as
                                         // one replacement character per byte.
                                         LengthCase{"a\xff"
                                                    "b",
                                                    3},
                                         LengthCase{"\xed\xa0\x80", 3}));

TEST(DescriptionCopyString, ContinuesWhereThePreviousCopyStopped) {
  CharCursor cursor("a<b>c");
  std::string out;
  // The three units are "a", "<" and "b"; the return value counts source text, not the longer
  // escaped output.
  EXPECT_EQ(copy_string(out, cursor, 3), 3);
  EXPECT_EQ(out, "a&lt;b");
  EXPECT_EQ(copy_string(out, cursor, 2), 2);
  EXPECT_EQ(out, "a&lt;b&gt;c");
}

TEST(DescriptionCopyString, EscapesQuotesAndAmpersands) {
  CharCursor cursor("\"Tom & Jerry's\"");
  std::string out;
  EXPECT_EQ(copy_string(out, cursor, 100), 15);
  EXPECT_EQ(out, "&quot;Tom &amp; Jerry&#39;s&quot;");
}

TEST(DescriptionCopyString, CopiesAWholeCharacterOutsideTheBasicPlane) {
  CharCursor cursor("\U0001F600x");
  std::string out;
  // One unit is asked for but two are consumed, because the character is not split into half a
  // surrogate pair. Callers must advance by the returned count, not by the requested one.
  EXPECT_EQ(copy_string(out, cursor, 1), 2);
  EXPECT_EQ(out, "\U0001F600");
  EXPECT_EQ(copy_string(out, cursor, 1), 1);
  EXPECT_EQ(out, "\U0001F600x");
}

TEST(DescriptionCopyString, StopsAtTheEndOfTheText) {
  CharCursor cursor("xyz");
  std::string skipped;
  copy_string(skipped, cursor, 1);
  std::string out;
  EXPECT_EQ(copy_string(out, cursor, 5), 2);
  EXPECT_EQ(out, "yz");
  EXPECT_TRUE(cursor.done());
}

TEST(DescriptionCopyString, CountsBelowOneLeaveTheCursorInPlace) {
  for (const std::int32_t units : std::vector<std::int32_t>{0, -3}) {
    CharCursor cursor("ab");
    std::string out;
    // Zero and negative counts consume nothing, and the copy after them shows that the cursor
    // still stands at "a".
    EXPECT_EQ(copy_string(out, cursor, units), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(copy_string(out, cursor, 1), 1);
    EXPECT_EQ(out, "a");
  }
}

}  // namespace
