/*
 * Checks lookups by key against two small tables, en-US and fr, which the base fixture loads
 * before each test. They cover filling in placeholders, choosing the form for a count, falling
 * back to English for a language without a table, and telling keys from other texts. Both tests
 * also expect that none of this logs a warning.
 */
#include "server/base/i18n/text_key.hpp"

#include "tests/server/i18n/translation_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using testing::IsEmpty;

// The keys are checked against the shipped English table when compiled; the texts come from
// the tables loaded when the test runs.
class TextKey : public TestSupport::TranslationTest {
 protected:
  // The two languages name their counted forms differently: English uses the bare key and
  // "_plural", French the suffixes "_0" and "_2".
  TextKey()
      : TranslationTest({
            {"en-US", R"({
              "Load more": "Load more",
              "`x` ago": "`x` ago",
              "generic_views_count": "{{count}} view",
              "generic_views_count_plural": "{{count}} views"
            })"},
            {"fr", R"({
              "Load more": "Charger plus",
              "`x` ago": "il y a `x`",
              "generic_views_count_0": "{{count}} vue",
              "generic_views_count_2": "{{count}} vues"
            })"},
        }) {}
};

TEST_F(TextKey, LooksUpAsTheTextOfTheKey) {
  EXPECT_EQ(I18n::translate("fr", "Load more"), "Charger plus");
  EXPECT_EQ(I18n::translate("fr", "`x` ago", "3 jours"), "il y a 3 jours");
  // There is no "de" table, so the English "`x` ago" is used and yields "3 Tagen ago".
  EXPECT_EQ(I18n::translate("de", "`x` ago", "3 Tagen"), "3 Tagen ago");
  EXPECT_EQ(I18n::translate_count("fr", "generic_views_count", 1234, I18n::NumberFormatting::Grouped), "1,234 vues");
  EXPECT_EQ(I18n::translate_count("en-US", "generic_views_count", 1, I18n::NumberFormatting::Plain), "1 view");
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(TextKey, AnOutsideTextIsTranslatedOnlyWhenItIsAKey) {
  EXPECT_EQ(I18n::translate_if_key("fr", "Load more"), std::optional<std::string>("Charger plus"));
  EXPECT_EQ(I18n::translate_if_key("de", "Load more"), std::optional<std::string>("Load more"));
  // Keys match exactly: "load more" differs from "Load more" by one capital and gives nullopt.
  for (const char* text : {"Deutsch", "", "load more", "fr"})
    EXPECT_EQ(I18n::translate_if_key("fr", text), std::nullopt) << text;
  EXPECT_THAT(warnings(), IsEmpty());
}

}  // namespace
