/*
 * Compares local_date with literal texts for one fixed UTC moment, running a table of cases
 * through a single parameterised test. An empty optional as the wanted value means that the locale
 * gets no text, and the same comparison covers it.
 */
#include "server/base/i18n/local_date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono;

struct DateCase {
  std::string locale;
  // When set, the wanted text carries the time and drops the year: "5. Januar um 14:30 UTC".
  bool time_of_day;
  std::optional<std::string> want;
};

std::ostream& operator<<(std::ostream& out, const DateCase& c) {
  return out << c.locale << (c.time_of_day ? " with time" : "");
}

// 5 January 2026, 14:30 UTC.
const Pavona::Time kMoment = sys_days{year{2026} / January / 5} + hours(14) + minutes(30);

class LocalDate : public testing::TestWithParam<DateCase> {};

TEST_P(LocalDate, WritesTheLocalesOwnMonthAndOrder) {
  EXPECT_EQ(I18n::local_date(GetParam().locale, kMoment, GetParam().time_of_day), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocalDate,
    testing::Values(DateCase{"de", false, "5. Januar 2026"}, DateCase{"fr", false, "5 janvier 2026"},
                    DateCase{"ru", false, "5 \u044F\u043D\u0432\u0430\u0440\u044F 2026\u202F\u0433."},
                    DateCase{"ja", false, "2026\u5E741\u67085\u65E5"},
                    DateCase{"zh-CN", false, "2026\u5E741\u67085\u65E5"},
                    DateCase{"pt-BR", false, "5 de janeiro de 2026"}, DateCase{"de", true, "5. Januar um 14:30 UTC"},
                    // English pages keep their own form; a language ICU has no data for keeps it too.
                    DateCase{"en-US", false, std::nullopt}, DateCase{"xx", false, std::nullopt}),
    [](const testing::TestParamInfo<DateCase>& info) {
      // gtest takes only letters, digits and underscores in these names and needs each one unique:
      // zh-CN becomes zh_CN, and _time keeps the two "de" cases apart.
      std::string name = info.param.locale + (info.param.time_of_day ? "_time" : "");
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
