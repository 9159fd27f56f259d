/*
 * Checks the text that the number and string functions of Json produce, down to single bytes.
 * Numbers are compared with tables of exact forms, and thousandths with what append_double writes
 * for the same quotient. Strings are compared with expected text built one character at a time,
 * and each of those texts also goes through quoted_size and the tree writer, so that the three
 * cannot drift apart. The append functions add to a string the caller owns, while format_double
 * and format_float return a new one.
 */
#include "lib/json/format.hpp"

#include "lib/json/error.hpp"
#include "lib/json/writer.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct DoubleCase {
  double input;
  const char* want;
};

// Names a failing case by its expected text, which shows its form better than a printed double
// would.
void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.want; }

class DoubleForm : public testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleForm, WritesShortestDigitsWithAFractionOrExponent) {
  EXPECT_EQ(Json::format_double(GetParam().input), GetParam().want);
}

// Plain digits are expected from 0.0001 up to 1e15, and an exponent at 1e-5 and at 1e16. A
// fraction is present even for whole values, as in 1.0e+16, so the text reads back as a double.
// The literal 9007199254740993.0 lies halfway between two doubles and is already 9007199254740992
// before the call.
INSTANTIATE_TEST_SUITE_P(Table, DoubleForm,
                         testing::Values(DoubleCase{1.0, "1.0"}, DoubleCase{1.5, "1.5"}, DoubleCase{0.1, "0.1"},
                                         DoubleCase{0.0, "0.0"}, DoubleCase{-0.0, "-0.0"}, DoubleCase{-2.0, "-2.0"},
                                         DoubleCase{100.0, "100.0"}, DoubleCase{123456.789, "123456.789"},
                                         DoubleCase{0.0001, "0.0001"}, DoubleCase{1e-5, "1.0e-5"},
                                         DoubleCase{-1.25e-7, "-1.25e-7"}, DoubleCase{1e15, "1000000000000000.0"},
                                         DoubleCase{1e16, "1.0e+16"}, DoubleCase{1.5e16, "1.5e+16"},
                                         DoubleCase{9007199254740993.0, "9007199254740992.0"},
                                         DoubleCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                                         DoubleCase{5e-324, "5.0e-324"}, DoubleCase{0.3, "0.3"},
                                         DoubleCase{0.1 + 0.2, "0.30000000000000004"}));

struct FloatCase {
  float input;
  const char* want;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.want << 'f'; }

class FloatForm : public testing::TestWithParam<FloatCase> {};

// Widening the float to a double first would give 0.1f as 0.10000000149011612; the digits have to
// be the shortest that single out the float.
TEST_P(FloatForm, UsesTheFloatsOwnShortestDigits) { EXPECT_EQ(Json::format_float(GetParam().input), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, FloatForm,
                         testing::Values(FloatCase{1.0f, "1.0"}, FloatCase{1.25f, "1.25"}, FloatCase{0.1f, "0.1"},
                                         FloatCase{2.0f, "2.0"}, FloatCase{1e16f, "1.0e+16"},
                                         FloatCase{3.4028235e38f, "3.4028235e+38"}));

// JSON has no form for these values, so they raise an error and are not written as null or as
// text.
TEST(NumberForm, RefusesNanAndInfinity) {
  EXPECT_THROW(Json::format_double(std::nan("")), Json::WriteError);
  EXPECT_THROW(Json::format_double(std::numeric_limits<double>::infinity()), Json::WriteError);
  EXPECT_THROW(Json::format_float(-std::numeric_limits<float>::infinity()), Json::WriteError);
}

// The two extremes do not fit a double exactly, so a detour through one would change their digits.
TEST(NumberForm, IntegersStayIntegers) {
  std::string out;
  Json::append_int(out, std::numeric_limits<std::int64_t>::min());
  out += ' ';
  Json::append_uint(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "-9223372036854775808 18446744073709551615");
}

// Here append_thousandths(n) has to give the same text as dividing n by 1000.0 and writing the
// double, including the dropped zeros: 130500 gives 130.5, and 48000 gives 48.0.
TEST(NumberForm, ThousandthsAreWrittenAsTheirQuotient) {
  const auto thousandths = [](std::int64_t n) {
    std::string out;
    Json::append_thousandths(out, n);
    return out;
  };
  EXPECT_EQ(thousandths(48'000), "48.0");
  EXPECT_EQ(thousandths(129'877), "129.877");
  EXPECT_EQ(thousandths(130'500), "130.5");
  EXPECT_EQ(thousandths(7), "0.007");
  EXPECT_EQ(thousandths(0), "0.0");

  // Every bitrate a platform gives, and samples of every size up to past the exponent form.
  std::vector<std::int64_t> numbers;
  for (std::int64_t n = -2'000; n <= 3'000'000; ++n) numbers.push_back(n);
  // A fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937_64 random(63);
  // The bound keeps scale * 10 within int64 both in the loop step and in the range below. The last
  // round has scale 10^17 and draws numbers up to 10^18.
  for (std::int64_t scale = 10; scale > 0 && scale <= std::numeric_limits<std::int64_t>::max() / 10; scale *= 10) {
    for (const std::int64_t edge : {scale - 1, scale, scale + 1, -scale}) numbers.push_back(edge);
    std::uniform_int_distribution<std::int64_t> below(0, scale * 10);
    for (int i = 0; i < 20'000; ++i) numbers.push_back(below(random));
  }
  numbers.push_back(std::numeric_limits<std::int64_t>::max());
  // The smallest int64 has no positive counterpart, so simply negating it to write the digits
  // would overflow.
  numbers.push_back(std::numeric_limits<std::int64_t>::min());
  for (const std::int64_t n : numbers) {
    std::string want;
    // The cast rounds beyond 2^53, so for large numbers the wanted text is that of the rounded
    // quotient and not of the exact decimal one.
    Json::append_double(want, static_cast<double>(n) / 1000.0);
    ASSERT_EQ(thousandths(n), want) << n;
  }
}

struct EscapeCase {
  const char* label;
  std::string input;
  std::string want;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class StringEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(StringEscape, EscapesWhatJsonRequires) {
  std::string out;
  Json::append_string(out, GetParam().input);
  EXPECT_EQ(out, GetParam().want);
}

// The NUL case passes its length, because a string made from the bare literal would end at the
// NUL. Bytes from 0x80 up, DEL and, without script_safe, markup are copied unchanged.
INSTANTIATE_TEST_SUITE_P(Table, StringEscape,
                         testing::Values(EscapeCase{"plain", "plain", R"("plain")"},
                                         EscapeCase{"quote", "say \"hi\"", R"("say \"hi\"")"},
                                         EscapeCase{"backslash", "back\\slash", R"("back\\slash")"},
                                         EscapeCase{"short_escapes", "a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
                                         EscapeCase{"nul", std::string("nul\0x", 5), R"("nul\u0000x")"},
                                         EscapeCase{"other_controls", "\x01\x1f", R"("\u0001\u001f")"},
                                         EscapeCase{"utf8", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\x89",
                                                    "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\x89\""},
                                         EscapeCase{"markup_del_slash", "</script>&\x7f/", "\"</script>&\x7f/\""}));

// Texts are read sixteen bytes at a time, short ones as two overlapping halves or quarters of
// that, with the tail read again where it overlaps; texts in a tree are written in pieces of
// 1024 bytes, and long texts appended on their own are measured before they are written: every
// byte that needs an escape, and some that do not, at every place of texts up to three blocks
// long and around the length from which texts are measured, and at the places around the
// pieces' edges of longer texts, alone and beside a second one; each both appended and written
// as a string of a tree.
TEST(StringEscape, EveryPlaceInABlockIsEscapedAlike) {
  // One byte to plant, with the text expected for it without and with script_safe.
  struct Byte {
    char c;
    const char* plain;
    const char* script_safe;
  };
  // Where char is signed, 0xc3 is negative, so a signed "less than 0x20" test would take it for a
  // control character. It stands alone here, without a continuation byte, and must still be copied
  // as it is.
  const Byte bytes[] = {{'"', R"(\")", R"(\")"},
                        {'\\', R"(\\)", R"(\\)"},
                        {'\n', R"(\n)", R"(\n)"},
                        {'\x01', R"(\u0001)", R"(\u0001)"},
                        {'\x1f', R"(\u001f)", R"(\u001f)"},
                        {'<', "<", R"(\u003c)"},
                        {'&', "&", R"(\u0026)"},
                        {'\x7f', "\x7f", "\x7f"},
                        {'\xc3', "\xc3", "\xc3"},
                        {' ', " ", " "}};
  std::vector<std::size_t> sizes;
  for (std::size_t size = 1; size <= 50; ++size) sizes.push_back(size);
  for (std::size_t size : {127, 128, 129, 130, 137, 1023, 1024, 1025, 1040, 2049}) sizes.push_back(size);
  for (std::size_t size : sizes) {
    std::vector<std::size_t> places;
    for (std::size_t at = 0; at < size; ++at) {
      const std::size_t in_piece = at % 1024;
      // Texts up to 256 bytes are tried at each place. Longer ones are tried only within 18 bytes
      // of either end and of a multiple of 1024, which keeps the run short: for size 2049 that is
      // 0 to 17, 1006 to 1041 and 2030 to 2048.
      if (size <= 256 || at < 18 || size - at <= 18 || in_piece < 18 || in_piece >= 1024 - 18) places.push_back(at);
    }
    for (std::size_t at : places) {
      for (const Byte& b : bytes) {
        // The value size stands for no second byte. The other place wraps round to the front, so
        // for size 10 and place 7 it is 2; for sizes 1 and 5 it falls on the place itself and is
        // skipped.
        for (std::size_t second : {size, (at + 5) % size}) {  // none, or a quote further on
          std::string text(size, 'x');
          text[at] = b.c;
          if (second != size && second != at) text[second] = '"';
          for (bool script_safe : {false, true}) {
            std::string want = "\"";
            for (std::size_t i = 0; i < size; ++i) {
              // The planted byte is looked at first, so a planted quote takes its text from the
              // table and only the second one reaches the next branch.
              if (i == at) {
                want += script_safe ? b.script_safe : b.plain;
              } else if (text[i] == '"') {
                want += R"(\")";
              } else {
                want += 'x';
              }
            }
            want += '"';
            std::string out = "[";
            Json::append_string(out, text, script_safe);
            // The cast makes 0xc3 show as 195 in the message and not as a negative number.
            SCOPED_TRACE("size " + std::to_string(size) + ", byte " + std::to_string(static_cast<unsigned char>(b.c)) +
                         " at " + std::to_string(at) + (script_safe ? ", script-safe" : ""));
            EXPECT_EQ(out, "[" + want);
            // The measured size includes both quotation marks: three bytes, one of them \x01, give
            // 2 + 6 + 2 = 10.
            EXPECT_EQ(Json::quoted_size(text, script_safe), want.size());
            // The text goes in twice, so that the second copy starts at a different position in
            // the output.
            boost::json::array tree;
            tree.emplace_back(text);
            tree.emplace_back(text);
            EXPECT_EQ(Json::write(tree, {.script_safe = script_safe}),
                      std::string("[").append(want).append(",").append(want).append("]"));
          }
        }
      }
    }
  }
}

// Only the ampersand of "&amp;" is replaced; text that already looks like an HTML entity gets no
// special treatment.
TEST(StringEscape, ScriptSafeHidesMarkup) {
  std::string out;
  Json::append_string(out, "</script><b>&amp;", true);
  EXPECT_EQ(out, R"("\u003c/script\u003e\u003cb\u003e\u0026amp;")");
}

}  // namespace
