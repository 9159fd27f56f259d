// A counted text looked up once for a list, against the lookup it stands in for.
#include "server/base/i18n/counted_text.hpp"

#include "server/base/i18n/i18n.hpp"
#include "tests/server/base/i18n/translation_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using I18n::NumberFormatting;
using testing::IsEmpty;

class CountedText : public TestSupport::TranslationTest {
 protected:
  // Each table differs in what it can answer: the English views plural names {{count}} twice, two
  // Arabic forms have no placeholder at all, Russian has only form 0, and only English has the
  // subscribers text, so the other locales cannot find it in their own table.
  CountedText()
      : TranslationTest({
            {"en-US", R"json({
              "generic_views_count": "{{count}} view",
              "generic_views_count_plural": "{{count}} views ({{count}})",
              "generic_subscribers_count": "{{count}} subscriber",
              "generic_subscribers_count_plural": "{{count}} subscribers"
            })json"},
            {"fr", R"({"generic_views_count": "{{count}} vue", "generic_views_count_plural": "{{count}} vues"})"},
            {"ru", R"({"generic_views_count_0": "{{count}} просмотр"})"},
            {"ar", R"({
              "generic_views_count_0": "لا مشاهدات", "generic_views_count_1": "مشاهدة {{count}}",
              "generic_views_count_2": "مشاهدتان", "generic_views_count_3": "{{count}} مشاهدات",
              "generic_views_count_4": "{{count}} مشاهدة", "generic_views_count_5": "{{count}} مشاهدة"
            })"},
        }) {}
};

// Every count in turn, so that each follows counts of other plural forms: a locale's own
// variants, its variant for one, the English ones, and a locale without a table.
TEST_F(CountedText, WritesWhatTranslateCountGivesForEachCountInTurn) {
  // 1 comes three times, at the start, after 22 and after 3, so a form kept from the count before
  // would show. 1234 and 1999999 are large enough for grouped and short forms to differ from plain
  // digits.
  const std::int64_t counts[] = {1, 0, 2, 5, 11, 21, 22, 1, 101, 1234, -1, 1999999, 3, 1, 102};
  for (const char* locale : {"en-US", "fr", "ru", "ar", "xx"}) {
    for (NumberFormatting format : {NumberFormatting::Plain, NumberFormatting::Grouped, NumberFormatting::LocalShort,
                                    NumberFormatting::LocalGrouped, NumberFormatting::CountSpan}) {
      // Both objects live through the whole inner loop; made anew for each count, they could not
      // reveal state carried from one append to the next.
      const I18n::CountedText views(locale, "generic_views_count", format);
      const I18n::CountedText subscribers(locale, "generic_subscribers_count", format);
      for (std::int64_t count : counts) {
        // The prefix shows that append adds to the text already there instead of replacing it.
        std::string out = "<p>";
        views.append(out, count);
        subscribers.append(out, count);
        EXPECT_EQ(out, "<p>" + I18n::translate_count(locale, std::string_view("generic_views_count"), count, format) +
                           I18n::translate_count(locale, std::string_view("generic_subscribers_count"), count, format))
            << locale << " " << static_cast<int>(format) << " " << count;
      }
    }
  }
  // Falling back for a missing form or table must stay silent, through translate_count too.
  EXPECT_THAT(warnings(), IsEmpty());
}

}  // namespace
