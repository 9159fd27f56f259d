/*
 * Runs Json::valid_utf8 over a table that pairs an input with the exact bytes expected back.
 * Well-formed text must come out unchanged, and what is malformed is replaced by U+FFFD.
 */
#include "lib/json/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ValidUtf8, KeepsWellFormedTextAndReplacesTheRestByCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // The number of replacements is the point of the malformed rows. In E0 80 AF the 80 cannot
  // follow E0, so three bytes give three marks, while E2 82 is a proper beginning and gives one.
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"empty", "", ""},
      {"ascii", "Invalid Int32: \"x\"", "Invalid Int32: \"x\""},
      {"every length", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lone byte",
       "a\xFF"
       "b",
       "a" + r + "b"},
      {"lone continuations", "\x80\xBF", r + r},
      {"overlong of two bytes", "\xC0\xAF", r + r},
      {"overlong of three bytes", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past the last code point", "\xF4\x90\x80\x80", r + r + r + r},
      // A sequence that breaks off is one character, and what broke it is read again.
      {"broken off at the end", "1\xE2\x82", "1" + r},
      {"broken off by ascii",
       "\xF0\x9F\x98"
       "A",
       r + "A"},
      {"broken off by a lead byte", "\xE2\x82\xC3\xA9", r + "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Json::valid_utf8(c.text), c.want) << c.name;
}

}  // namespace
