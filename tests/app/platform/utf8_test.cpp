/*
 * Runs isValidUtf8 over a table of byte strings, from empty and plain text to sequences that are
 * cut short or encode forbidden values.
 */
#include "app/platform/utf8.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace Nimbrel::Platform;

namespace {

struct Utf8Case {
  std::string text;
  bool valid;
};

// PrintToString escapes bytes that are not printable, so malformed text stays legible in the
// output.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, MatchesTheEncodingRules) { EXPECT_EQ(isValidUtf8(GetParam().text), GetParam().valid); }

// The rejected sequences sit at the edges of the rules: ED A0 80 would be U+D800, the first
// surrogate, and F4 90 80 80 would be U+110000, one past the end. The final case is a continuation
// byte with no lead byte before it.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Validity,
                         ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true},
                                           Utf8Case{"\xE6\xAD\xA3\xE5\x9C\xA8", true},  // 正在
                                           Utf8Case{"\xF0\x9F\x98\x80", true},          // an emoji
                                           Utf8Case{"\xC3", false},                     // cut short
                                           Utf8Case{"\xC0\xAF", false},                 // over-long "/"
                                           Utf8Case{"\xED\xA0\x80", false},             // a surrogate
                                           Utf8Case{"\xF4\x90\x80\x80", false},         // above U+10FFFF
                                           Utf8Case{"\xFF", false}, Utf8Case{"a\x80", false}));

}  // namespace
