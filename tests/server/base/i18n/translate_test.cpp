#include "server/base/i18n/i18n.hpp"

#include "tests/server/base/i18n/translation_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using I18n::translate;
using testing::ElementsAre;
using testing::IsEmpty;

class Translate : public TestSupport::TranslationTest {
 protected:
  Translate()
      : TranslationTest({
            {"en-US", R"({
              "Load more": "Load more",
              "`x` ago": "`x` ago",
              "twice": "`x` and `x` again",
              "x_views": {"^1$": "`x` view", "": "`x` views"},
              "tie": {"a": "first", "b": "second"},
              "characters": {"éé": "accented", "ab": "plain"},
              "bad_number": 5,
              "bad_null": null,
              "bad_array": [1, 2],
              "bad_member": {"\\d": 7},
              "bad_pattern": {"(": "never"}
            })"},
            {"fr", R"({
              "Load more": "Charger plus",
              "`x` ago": "il y a `x`",
              "french_only": "Seulement en français"
            })"},
        }) {}
};

TEST_F(Translate, ALocaleThatHasTheKeyGivesItsOwnText) {
  EXPECT_EQ(translate("fr", "Load more"), "Charger plus");
  EXPECT_EQ(translate("en-US", "Load more"), "Load more");
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(Translate, FallsBackToEnglishWithoutAWarning) {
  EXPECT_EQ(translate("de", "Load more"), "Load more");      // empty table
  EXPECT_EQ(translate("xx", "Load more"), "Load more");      // no such locale
  EXPECT_EQ(translate("fr", "twice"), "`x` and `x` again");  // key missing in French
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(Translate, AKeyEnglishLacksIsReturnedAsItIsWithOneWarning) {
  for (const char* locale : {"fr", "en-US", "xx"}) {
    log_.clear();
    EXPECT_EQ(translate(locale, "french_only"), "french_only");
    EXPECT_EQ(translate(locale, "`x` missing", "3"), "`x` missing");
    EXPECT_THAT(warnings(), ElementsAre("i18n: Missing translation key \"french_only\"",
                                        "i18n: Missing translation key \"`x` missing\""))
        << locale;
  }
}

TEST_F(Translate, SubstitutesEveryMarker) {
  EXPECT_EQ(translate("en-US", "`x` ago", "3 days"), "3 days ago");
  EXPECT_EQ(translate("fr", "`x` ago", "3 jours"), "il y a 3 jours");
  EXPECT_EQ(translate("en-US", "twice", "7"), "7 and 7 again");
  EXPECT_EQ(translate("en-US", "twice", "`x`"), "`x` and `x` again");
  EXPECT_EQ(translate("en-US", "`x` ago"), "`x` ago");
}

struct PatternCase {
  std::string key;
  std::string text;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const PatternCase& c) {
  return out << c.key << " \"" << c.text << "\" -> \"" << c.want << "\"";
}

class TranslatePattern : public Translate, public testing::WithParamInterface<PatternCase> {};

TEST_P(TranslatePattern, LongestFirstMatchWinsAndALaterOneWinsATie) {
  EXPECT_EQ(translate("en-US", GetParam().key, GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Patterns, TranslatePattern,
                         testing::Values(PatternCase{"x_views", "1", "1 view"},   // 1 character beats 0
                                         PatternCase{"x_views", "5", "5 views"},  // only the empty pattern
                                         PatternCase{"x_views", "11", "11 views"},
                                         PatternCase{"tie", "ab", "second"},  // equal lengths
                                         PatternCase{"tie", "a", "first"},
                                         PatternCase{"tie", "zzz", ""},                  // nothing matches
                                         PatternCase{"characters", "éé ab", "plain"}));  // lengths in characters

TEST_F(Translate, PatternFormWithoutSubstituteIsEmpty) {
  EXPECT_EQ(translate("en-US", "x_views"), "");
  EXPECT_EQ(translate("fr", "tie"), "");
}

TEST_F(Translate, ValuesOfOtherKindsAreErrors) {
  struct Case {
    const char* key;
    const char* message;
  };
  for (Case c : {Case{"bad_number", "Invalid translation \"5\""}, Case{"bad_null", "Invalid translation \"null\""},
                 Case{"bad_array", "Invalid translation \"[1,2]\""}}) {
    try {
      translate("en-US", c.key);
      ADD_FAILURE() << c.key << " was accepted";
    } catch (const I18n::Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_THROW(translate("en-US", "bad_member", "4"), I18n::TypeError);
  EXPECT_EQ(translate("en-US", "bad_member", "no digit"), "");
  EXPECT_THROW(translate("en-US", "bad_pattern", "("), I18n::Error);
}

TEST_F(Translate, WarningsWaitForTheLogToBeEnabled) {
  TestSupport::LogCapture quiet(Pavona::Core::LogLevel::Error);
  EXPECT_EQ(translate("en-US", "nowhere"), "nowhere");
  EXPECT_TRUE(quiet.lines().empty());
  EXPECT_THAT(quiet.asked(), ElementsAre(Pavona::Core::LogLevel::Warn));
}

TEST(TranslateUnloaded, WithoutTablesEveryKeyComesBackAsItIs) {
  EXPECT_EQ(translate("en-US", "Load more"), "Load more");
  EXPECT_EQ(I18n::translate_count("fr", "generic_views_count", 3, I18n::NumberFormatting::Plain),
            "generic_views_count");
}

}  // namespace
