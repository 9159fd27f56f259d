#include "server/base/i18n/text_key.hpp"

#include "server/base/i18n/locale_tables.hpp"
#include "tests/server/base/i18n/locale_folder.hpp"
#include "tests/server/base/i18n/translation_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testing::IsEmpty;

// The keys are checked against the shipped English table when compiled; the texts come from
// the tables loaded when the test runs.
class TextKey : public TestSupport::TranslationTest {
 protected:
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
  EXPECT_EQ(I18n::translate("de", "`x` ago", "3 Tagen"), "3 Tagen ago");
  EXPECT_EQ(I18n::translate_count("fr", "generic_views_count", 1234, I18n::NumberFormatting::Grouped), "1,234 vues");
  EXPECT_EQ(I18n::translate_count("en-US", "generic_views_count", 1, I18n::NumberFormatting::Plain), "1 view");
  EXPECT_THAT(warnings(), IsEmpty());
}

// Whatever finds a key's text quickly, the tables loaded last decide it, for every locale,
// asked for before or not.
TEST_F(TextKey, TextsComeFromTheTablesLoadedLast) {
  // "Load more" in fr, de, a locale without a table, and en-US.
  const auto expect_load_more = [](const std::vector<std::string>& want) {
    const char* locales[] = {"fr", "de", "xx-YY", "en-US"};
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(I18n::translate(locales[i], "Load more"), want[i]) << locales[i];
  };
  expect_load_more({"Charger plus", "Load more", "Load more", "Load more"});
  // A key that the English table read at start lacks comes back as it is, with a warning.
  EXPECT_EQ(I18n::translate("fr", "search"), "search");
  EXPECT_THAT(warnings(), testing::ElementsAre(testing::HasSubstr("\"search\"")));

  const TestSupport::LocaleFolder other(TestSupport::LocaleTexts{
      {"en-US", R"({"Load more": "More", "search": "Search", "`x` ago": "`x` ago"})"},
      {"de", R"({"Load more": "Mehr laden", "`x` ago": {"Tag": "vor `x`"}})"},
  });
  Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(other.path());
  expect_load_more({"More", "Mehr laden", "More", "More"});
  EXPECT_EQ(I18n::translate("fr", "search"), "Search");
  // A value of pattern form gives the empty text without a text to match.
  EXPECT_EQ(I18n::translate("de", "`x` ago"), "");
  EXPECT_EQ(I18n::translate("de", "`x` ago", "2 Tagen"), "vor 2 Tagen");
}

TEST_F(TextKey, AnOutsideTextIsTranslatedOnlyWhenItIsAKey) {
  EXPECT_EQ(I18n::translate_if_key("fr", "Load more"), std::optional<std::string>("Charger plus"));
  EXPECT_EQ(I18n::translate_if_key("de", "Load more"), std::optional<std::string>("Load more"));
  for (const char* text : {"Deutsch", "", "load more", "fr"})
    EXPECT_EQ(I18n::translate_if_key("fr", text), std::nullopt) << text;
  EXPECT_THAT(warnings(), IsEmpty());
}

}  // namespace
