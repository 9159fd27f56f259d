/*
 * Exercises translate_count from key and count to finished text: the locale's plural rule picks a
 * variant, gaps are filled from the locale's own form for one or from English, and the count is
 * written in the requested format. The fixture loads small tables whose gaps and wrong types each
 * serve a test below. Tests that expect a clean lookup also check that no warning was recorded.
 */
#include "server/base/i18n/i18n.hpp"

#include "server/base/i18n/local_count.hpp"
#include "tests/server/base/i18n/translation_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

using I18n::NumberFormatting;
using I18n::translate_count;
using testing::ElementsAre;
using testing::IsEmpty;

class TranslateCount : public TestSupport::TranslationTest {
 protected:
  // The gaps matter: ru holds just the variant for one, fr has no subscriber texts, and de holds
  // an array where a text belongs. Filling one in would make a fallback or error test lose its
  // purpose.
  TranslateCount()
      : TranslationTest({
            {"en-US", R"({
              "generic_views_count": "{{count}} view",
              "generic_views_count_plural": "{{count}} views",
              "generic_subscribers_count": "{{count}} subscriber",
              "generic_subscribers_count_plural": "{{count}} subscribers",
              "only_plural": "{{count}} items, {{count}} in all",
              "only_plural_plural": "{{count}} items, {{count}} in all",
              "broken_count": 5
            })"},
            {"ru", R"({"generic_views_count_0": "{{count}} просмотр"})"},
            {"fr", R"({
              "generic_views_count_0": "{{count}} vue",
              "generic_views_count_2": "{{count}} vues"
            })"},
            {"ja", R"({"generic_views_count_0": "{{count}} 回視聴"})"},
            {"de", R"({"generic_views_count": ["Aufruf"]})"},
        }) {}
};

TEST_F(TranslateCount, ChoosesTheVariantOfTheLocalesRule) {
  EXPECT_EQ(translate_count("en-US", "generic_views_count", 1, NumberFormatting::Plain), "1 view");
  EXPECT_EQ(translate_count("en-US", "generic_views_count", 0, NumberFormatting::Plain), "0 views");
  // The sign is ignored when choosing the variant but kept in the text, so -1 is singular.
  EXPECT_EQ(translate_count("en-US", "generic_views_count", -1, NumberFormatting::Plain), "-1 view");
  EXPECT_EQ(translate_count("fr", "generic_views_count", 1, NumberFormatting::Plain), "1 vue");
  EXPECT_EQ(translate_count("fr", "generic_views_count", 3, NumberFormatting::Plain), "3 vues");
  EXPECT_EQ(translate_count("ja", "generic_views_count", 42, NumberFormatting::Plain), "42 回視聴");
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(TranslateCount, FallsBackToTheVariantForOne) {
  // The rule of ru gives "_2" for 5, which the table lacks. The "_0" text of the same locale is
  // used before English is considered.
  EXPECT_EQ(translate_count("ru", "generic_views_count", 5, NumberFormatting::Plain), "5 просмотр");
}

TEST_F(TranslateCount, FallsBackToEnglishWithTheRequestedFormat) {
  // The text comes from English's "_plural" variant, although the French rule would give "_2" for
  // 1234.
  EXPECT_EQ(translate_count("fr", "generic_subscribers_count", 1234, NumberFormatting::Grouped), "1,234 subscribers");
  EXPECT_EQ(translate_count("ru", "generic_subscribers_count", 1, NumberFormatting::Plain), "1 subscriber");
  EXPECT_EQ(translate_count("xx", "generic_views_count", 2, NumberFormatting::Plain), "2 views");
  // The text names the count twice, and each placeholder is replaced.
  EXPECT_EQ(translate_count("en-US", "only_plural", 1, NumberFormatting::Plain), "1 items, 1 in all");
  EXPECT_THAT(warnings(), IsEmpty());
}

struct FormatCase {
  std::int64_t count;
  NumberFormatting format;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
  return out << c.count << " format " << static_cast<int>(c.format) << " -> " << c.want;
}

// Takes the loaded tables from TranslateCount. WithParamInterface adds only the parameter;
// TestWithParam would bring in a second testing::Test base.
class CountFormats : public TranslateCount, public testing::WithParamInterface<FormatCase> {};

TEST_P(CountFormats, WritesTheCountInTheRequestedFormat) {
  EXPECT_EQ(translate_count("en-US", "generic_views_count", GetParam().count, GetParam().format), GetParam().want);
}

// The counts all select the plural text, so just the number differs between rows. Abbreviated
// turns 1234567 into 1.2M but leaves 999 whole, and five billion would not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Formats, CountFormats,
    testing::Values(FormatCase{1234567, NumberFormatting::Plain, "1234567 views"},
                    FormatCase{1234567, NumberFormatting::Grouped, "1,234,567 views"},
                    FormatCase{1234567, NumberFormatting::Abbreviated, "1.2M views"},
                    FormatCase{1234567, NumberFormatting::CountSpan, "<span id=\"count\">1234567</span> views"},
                    FormatCase{7, NumberFormatting::CountSpan, "<span id=\"count\">7</span> views"},
                    FormatCase{-1234, NumberFormatting::Grouped, "-1,234 views"},
                    FormatCase{999, NumberFormatting::Abbreviated, "999 views"},
                    FormatCase{5'000'000'000, NumberFormatting::Plain, "5000000000 views"},
                    FormatCase{5'000'000'000, NumberFormatting::Grouped, "5,000,000,000 views"}));

// A short count is written in the locale of the text it goes into: an English variant met by
// fallback keeps the English form.
TEST_F(TranslateCount, WritesALocalShortCountInTheTextsLocale) {
  // The expected number comes from local_short_count itself, so this checks which locale is passed
  // on and not how Japanese shortens a number.
  EXPECT_EQ(translate_count("ja", "generic_views_count", 1'234'567, NumberFormatting::LocalShort),
            I18n::local_short_count("ja", 1'234'567) + " 回視聴");
  // French has no subscriber text, so both the words and the number are English.
  EXPECT_EQ(translate_count("fr", "generic_subscribers_count", 1'234'567, NumberFormatting::LocalShort),
            "1.2M subscribers");
  EXPECT_EQ(translate_count("xx", "generic_views_count", 1'234'567, NumberFormatting::LocalShort), "1.2M views");
  EXPECT_EQ(translate_count("en-US", "generic_views_count", 1'234'567, NumberFormatting::LocalShort), "1.2M views");
  // Where the variant is found, the API's English form stays.
  EXPECT_EQ(translate_count("ja", "generic_views_count", 1'234'567, NumberFormatting::Abbreviated), "1.2M 回視聴");
}

// So is a full count: grouped as the locale groups, but as English groups in an English
// variant met by fallback.
TEST_F(TranslateCount, WritesALocalGroupedCountInTheTextsLocale) {
  EXPECT_EQ(translate_count("ja", "generic_views_count", 1'234'567, NumberFormatting::LocalGrouped),
            I18n::local_grouped_count("ja", 1'234'567) + " 回視聴");
  // The commas are English grouping, taken along with the fallback text.
  EXPECT_EQ(translate_count("fr", "generic_subscribers_count", 1'234'567, NumberFormatting::LocalGrouped),
            "1,234,567 subscribers");
  EXPECT_EQ(translate_count("en-US", "generic_views_count", 1'234'567, NumberFormatting::LocalGrouped),
            "1,234,567 views");
}

// The result carries neither suffix nor count. A repeated miss is reported again: two calls leave
// two equal warnings.
TEST_F(TranslateCount, AKeyWithoutEnglishVariantsIsReturnedBareWithOneWarning) {
  EXPECT_EQ(translate_count("en-US", "generic_likes_count", 3, NumberFormatting::Grouped), "generic_likes_count");
  EXPECT_EQ(translate_count("fr", "generic_likes_count", 3, NumberFormatting::Plain), "generic_likes_count");
  EXPECT_THAT(warnings(), ElementsAre("i18n: Missing translation key \"generic_likes_count\"",
                                      "i18n: Missing translation key \"generic_likes_count\""));
}

TEST_F(TranslateCount, AVariantThatIsNotTextIsATypeError) {
  // A value of the wrong type is not treated as missing. English has a usable text for this key,
  // yet the call throws instead of falling back.
  EXPECT_THROW(translate_count("de", "generic_views_count", 1, NumberFormatting::Plain), I18n::TypeError);
  EXPECT_THROW(translate_count("en-US", "broken_count", 1, NumberFormatting::Plain), I18n::TypeError);
}

}  // namespace
