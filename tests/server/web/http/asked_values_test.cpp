/*
 * Checks the rules for values that a request brings: whether a text is UTF-8, how a bad one is
 * refused, and whether a value fits the shape asked for. Two tables drive the tests, one for UTF-8
 * text and one for the other shapes. Each row is a test of its own, named after the row, and
 * shares no changing state with the others.
 */
#include "server/web/http/asked_values.hpp"

#include "server/web/http/refusal.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Pavona::Http::AskedShape;

struct Utf8Case {
  // Becomes part of the test's name, so it must be unique in its table and made of letters and
  // digits.
  std::string name;
  std::string value;
  bool utf8;
};

// Makes GoogleTest print the row's name in place of its raw bytes, which may not be valid text.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class AskedText : public testing::TestWithParam<Utf8Case> {};

// The three functions must agree on each value: what is_utf8 rejects, the Text shape rejects and
// refuse_unless_utf8 throws for.
TEST_P(AskedText, IsTakenOrRefused) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Pavona::Http::is_utf8(c.value), c.utf8);
  EXPECT_EQ(Pavona::Http::fits(AskedShape::Text, c.value), c.utf8);
  if (c.utf8) {
    EXPECT_NO_THROW(Pavona::Http::refuse_unless_utf8(c.value, "no"));
    return;
  }
  try {
    Pavona::Http::refuse_unless_utf8(c.value, "Invalid query: not UTF-8");
    // Reached only when nothing was thrown. An exception of another type than Refusal is not
    // caught below and fails the test too.
    FAIL() << "taken";
  } catch (const Pavona::Http::Refusal& refusal) {
    EXPECT_EQ(refusal.status(), 400);
    // The caller's message must arrive unchanged, since the refusal adds nothing to it.
    EXPECT_STREQ(refusal.what(), "Invalid query: not UTF-8");
  }
}

// The refused rows each break UTF-8 in their own way. C3 announces a second byte that is missing
// in CutShort. C0 AF and E0 80 AF spell "/" in two and three bytes where one is enough. ED A0 80
// would be the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
// The empty string is valid.
INSTANTIATE_TEST_SUITE_P(
    Values, AskedText,
    testing::Values(Utf8Case{"Plain", "cats", true}, Utf8Case{"Accented", "Caf\xC3\xA9", true},
                    Utf8Case{"FourBytes", "\xF0\x9F\x8E\xA5x", true}, Utf8Case{"Empty", "", true},
                    Utf8Case{"LoneByte", "UC\xFF", false}, Utf8Case{"TwoBadBytes", "\xFF\xFE", false},
                    Utf8Case{"CutShort", "UC\xC3", false}, Utf8Case{"OverlongSlash", "\xC0\xAF", false},
                    Utf8Case{"OverlongThree", "\xE0\x80\xAF", false}, Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"PastUnicode", "\xF4\x90\x80\x80", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

// The shapes hold the values the platform's own have, and refuse what no such value could be.
struct ShapeCase {
  std::string name;
  AskedShape shape;
  // A std::string and not a C string, because one row holds a NUL byte: it is built with its
  // length of 4, or it would end after "UC".
  std::string value;
  bool fits;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class AskedShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(AskedShapes, HoldWhatThePlatformsOwnAre) {
  const ShapeCase& c = GetParam();
  EXPECT_EQ(Pavona::Http::fits(c.shape, c.value), c.fits);
}

// 7 + 4200 + 6 = 4213 characters: long, yet under the 8193 at which the table expects a refusal.
const std::string kLongToken = "4qmFsgK" + std::string(4200, 'A') + "%3D%3D";

// An Id may have 128 characters but not 129. Only Continuation may be empty. A Cursor takes the
// URL-safe Base64 alphabet in full groups of four with at most two pads, so "abcde" and "a==="
// fail, and "ab+/" fails for its alphabet alone. Names take letters beyond ASCII, but not U+0085,
// a control character in valid UTF-8. Two literals are split before their "b", which would
// otherwise be read as one more hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Values, AskedShapes,
    testing::Values(
        ShapeCase{"ChannelId", AskedShape::Id, "UCuAXFkgsw1L7xaCfnd5JJOw", true},
        ShapeCase{"PlaylistId", AskedShape::Id, "PLFs4vir_WsTyXrrpFstD64Qj95vpy-yo1", true},
        ShapeCase{"AlbumId", AskedShape::Id, "OLAK5uy_kQK3ksBqN0ZxVmjsKpT0iyqKVw4-7tvuo", true},
        ShapeCase{"OldChannelName", AskedShape::Id, "vsauce", true},
        ShapeCase{"IdAtTheBound", AskedShape::Id, std::string(128, 'a'), true},
        ShapeCase{"IdPastTheBound", AskedShape::Id, std::string(129, 'a'), false},
        ShapeCase{"EmptyId", AskedShape::Id, "", false}, ShapeCase{"IdMarkup", AskedShape::Id, "UC<script>", false},
        ShapeCase{"IdQuote", AskedShape::Id, "PL\"quote", false}, ShapeCase{"IdBlank", AskedShape::Id, "UC x", false},
        ShapeCase{"IdSlash", AskedShape::Id, "UC/x", false}, ShapeCase{"IdNotUtf8", AskedShape::Id, "UC\xFF", false},
        ShapeCase{"IdNul", AskedShape::Id, std::string("UC\0x", 4), false},
        ShapeCase{"Handle", AskedShape::Name, "Kurzgesagt", true},
        ShapeCase{"HandleWithDots", AskedShape::Name, "mr.beast_6000-x", true},
        ShapeCase{"HandleMiddleDot", AskedShape::Name,
                  "a\xC2\xB7"
                  "b",
                  true},
        ShapeCase{"AccentedName", AskedShape::Name, "Caf\xC3\xA9", true},
        ShapeCase{"JapaneseHashtag", AskedShape::Name, "\xE6\x97\xA5\xE6\x9C\xAC", true},
        ShapeCase{"NameNotUtf8", AskedShape::Name, "\xFF", false},
        ShapeCase{"NameMarkup", AskedShape::Name, "a<b>", false},
        ShapeCase{"NameBlank", AskedShape::Name, "a b", false},
        ShapeCase{"NameC1Control", AskedShape::Name,
                  "a\xC2\x85"
                  "b",
                  false},
        ShapeCase{"EmptyName", AskedShape::Name, "", false},
        ShapeCase{"NamePastTheBound", AskedShape::Name, std::string(129, 'a'), false},
        ShapeCase{"Token", AskedShape::Continuation, "4qmFsgKlARIYVUNzWFZrMzdibHRIeEQxckRQd3ROTThRGgJFZw%3D%3D", true},
        ShapeCase{"DecodedPadding", AskedShape::Continuation, "EgJFZw==", true},
        ShapeCase{"StandardBase64", AskedShape::Continuation, "ab+c/d==", true},
        ShapeCase{"VideoIdToGoOnFrom", AskedShape::Continuation, "dQw4w9WgXcQ", true},
        ShapeCase{"NoContinuation", AskedShape::Continuation, "", true},
        ShapeCase{"LongTabToken", AskedShape::Continuation, kLongToken, true},
        ShapeCase{"OverlongToken", AskedShape::Continuation, std::string(8193, 'A'), false},
        ShapeCase{"TokenMarkup", AskedShape::Continuation, "abc<d>", false},
        ShapeCase{"TokenBlank", AskedShape::Continuation, "ab cd", false},
        ShapeCase{"TokenNotUtf8", AskedShape::Continuation, "ab\xFF", false},
        ShapeCase{"Cursor", AskedShape::Cursor, "Eg5jb21tdW5pdHk-_w==", true},
        ShapeCase{"CursorOnePad", AskedShape::Cursor, "abcdEfg=", true},
        ShapeCase{"CursorMinusOne", AskedShape::Cursor, "-1", false},
        ShapeCase{"EmptyCursor", AskedShape::Cursor, "", false},
        ShapeCase{"CursorUnpadded", AskedShape::Cursor, "abcde", false},
        ShapeCase{"CursorThreePads", AskedShape::Cursor, "a===", false},
        ShapeCase{"CursorStandardAlphabet", AskedShape::Cursor, "ab+/", false},
        ShapeCase{"Region", AskedShape::Region, "DE", true}, ShapeCase{"LowerRegion", AskedShape::Region, "jp", true},
        ShapeCase{"RegionNotUtf8", AskedShape::Region, "\xFF", false},
        ShapeCase{"RegionThreeLetters", AskedShape::Region, "DEU", false},
        ShapeCase{"RegionDigits", AskedShape::Region, "12", false},
        ShapeCase{"EmptyRegion", AskedShape::Region, "", false}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

}  // namespace
