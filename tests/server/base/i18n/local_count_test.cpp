#include "server/base/i18n/local_count.hpp"

#include "server/base/i18n/locale_names.hpp"
#include "server/base/text/numbers.hpp"
#include "tests/server/base/i18n/icu_written.hpp"

#include <gtest/gtest.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>
#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct CountCase {
  std::string locale;
  std::int64_t count;
};

std::ostream& operator<<(std::ostream& out, const CountCase& c) { return out << c.locale << " " << c.count; }

// "zh_CN_1234": a test name of the case's locale and count.
std::string case_name(const testing::TestParamInfo<CountCase>& info) {
  std::string name = info.param.locale + "_" + std::to_string(info.param.count);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// ICU's own compact short form of `count` in `locale`, cut off as the English form is.
std::string icu_compact(const char* locale, std::int64_t count) {
  return I18nTest::icu_written(u"compact-short rounding-mode-down", locale, count);
}

class LocalShortCount : public testing::TestWithParam<CountCase> {};

TEST_P(LocalShortCount, IsIcusCompactFormOfTheLocale) {
  const CountCase& c = GetParam();
  const std::string got = I18n::local_short_count(c.locale, c.count);
  EXPECT_EQ(got, icu_compact(c.locale.c_str(), c.count));
  // None of these locales writes a count from a thousand on as English does.
  if (c.count >= 1000) {
    EXPECT_NE(got, Pavona::number_to_short_text(c.count));
  }
}

std::vector<CountCase> count_cases() {
  std::vector<CountCase> cases;
  for (const char* locale : {"de", "fr", "ja", "ru", "ar", "zh-CN", "pt-BR"})
    for (std::int64_t count : {7L, 999L, 1234L, 56'789L, 1'100'000L, 1'999'999L, 2'500'000'000L})
      cases.push_back({locale, count});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Locales, LocalShortCount, testing::ValuesIn(count_cases()), case_name);

// The interface's "sr" is Serbian in Latin letters and "sr_Cyrl" in Cyrillic ones: each writes its
// counts in the letters of its texts, as ICU writes them for that script.
struct ScriptCase {
  std::string locale;
  const char* icu_locale;
  std::int64_t count;
};

std::ostream& operator<<(std::ostream& out, const ScriptCase& c) { return out << c.locale << " " << c.count; }

class SerbianShortCount : public testing::TestWithParam<ScriptCase> {};

TEST_P(SerbianShortCount, IsWrittenInTheLettersOfTheLocalesTexts) {
  const ScriptCase& c = GetParam();
  EXPECT_EQ(I18n::local_short_count(c.locale, c.count), icu_compact(c.icu_locale, c.count));
  EXPECT_EQ(I18n::local_grouped_count(c.locale, c.count), I18nTest::icu_written(u"group-auto", c.icu_locale, c.count));
}

INSTANTIATE_TEST_SUITE_P(Locales, SerbianShortCount,
                         testing::Values(ScriptCase{"sr", "sr-Latn", 25'000'000}, ScriptCase{"sr", "sr-Latn", 229'000},
                                         ScriptCase{"sr_Cyrl", "sr-Cyrl", 25'000'000},
                                         ScriptCase{"sr_Cyrl", "sr-Cyrl", 229'000}),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                           return info.param.locale + "_" + std::to_string(info.param.count);
                         });

// The scripts of the letters of `text` (digits, signs and blanks belong to none).
std::set<UScriptCode> letter_scripts(std::string_view text) {
  std::set<UScriptCode> out;
  std::int32_t at = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  while (at < size) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, size, c);
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) out.insert(script);
  }
  return out;
}

// Every locale the server offers writes its counts only in letters its own texts use.
TEST(LocaleScripts, CountsUseTheLettersOfTheLocalesTexts) {
  for (const Pavona::LocaleName& locale : Pavona::LOCALE_NAMES) {
    std::ifstream file(std::filesystem::path(NIMBREL_SHIPPED_LOCALES) / (std::string(locale.code) + ".json"));
    std::stringstream text;
    text << file.rdbuf();
    std::set<UScriptCode> used;
    const boost::json::value table = boost::json::parse(text.str());
    for (const auto& member : table.as_object()) {
      if (member.value().is_string()) used.merge(letter_scripts(member.value().get_string()));
    }
    for (const std::int64_t count : {229'000L, 25'000'000L, 3'000'000'000L}) {
      const std::string written = I18n::local_short_count(locale.code, count);
      for (const UScriptCode script : letter_scripts(written))
        EXPECT_TRUE(used.contains(script)) << locale.code << ": " << written << " (" << uscript_getName(script) << ")";
    }
  }
}

struct EnglishCase {
  std::string locale;
  std::int64_t count;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const EnglishCase& c) { return out << c.locale << " " << c.count; }

class EnglishShortCount : public testing::TestWithParam<EnglishCase> {};

TEST_P(EnglishShortCount, KeepsTheEnglishForm) {
  EXPECT_EQ(I18n::local_short_count(GetParam().locale, GetParam().count), GetParam().want);
}

// English pages keep their form byte for byte; a language ICU has no data for keeps it too,
// rather than the root locale's.
INSTANTIATE_TEST_SUITE_P(Locales, EnglishShortCount,
                         testing::Values(EnglishCase{"en-US", 1234, "1.2K"}, EnglishCase{"en-US", 1'999'999, "1.9M"},
                                         EnglishCase{"en-US", 999, "999"}, EnglishCase{"", 12'345, "12K"},
                                         EnglishCase{"lmo", 1234, "1.2K"}, EnglishCase{"lmo", 2'500'000'000, "2.5B"},
                                         EnglishCase{"xx", 1'100'000, "1.1M"}));

// ICU's own full form of `count` in `locale`, grouped as the locale groups (CLDR's least
// grouping too: "es" leaves four digits whole).
std::string icu_grouped(const char* locale, std::int64_t count) {
  return I18nTest::icu_written(u"group-auto", locale, count);
}

class LocalGroupedCount : public testing::TestWithParam<CountCase> {};

TEST_P(LocalGroupedCount, IsIcusFullFormOfTheLocale) {
  const CountCase& c = GetParam();
  const std::string got = I18n::local_grouped_count(c.locale, c.count);
  EXPECT_EQ(got, icu_grouped(c.locale.c_str(), c.count));
  // These locales group a count past ten thousand otherwise than English does.
  const bool groups_otherwise = c.locale == "de" || c.locale == "fr" || c.locale == "ru" || c.locale == "es";
  if (groups_otherwise && c.count >= 10'000) {
    EXPECT_NE(got, Pavona::number_with_separator(c.count));
  }
}

std::vector<CountCase> grouped_cases() {
  std::vector<CountCase> cases;
  // "es" leaves a four-digit count whole; "hi" groups by twos past the thousands.
  for (const char* locale : {"de", "fr", "ja", "ru", "ar", "es", "hi", "pt-BR", "zh-CN"})
    for (std::int64_t count : {0L, 7L, 1234L, 56'789L, 22'111'847L, 5'000'000'000L}) cases.push_back({locale, count});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Locales, LocalGroupedCount, testing::ValuesIn(grouped_cases()), case_name);

class EnglishGroupedCount : public testing::TestWithParam<EnglishCase> {};

TEST_P(EnglishGroupedCount, KeepsTheEnglishForm) {
  EXPECT_EQ(I18n::local_grouped_count(GetParam().locale, GetParam().count), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Locales, EnglishGroupedCount,
                         testing::Values(EnglishCase{"en-US", 22'111'847, "22,111,847"},
                                         EnglishCase{"en-US", 999, "999"}, EnglishCase{"en-US", -1234, "-1,234"},
                                         EnglishCase{"", 1234, "1,234"}, EnglishCase{"lmo", 22'111'847, "22,111,847"},
                                         EnglishCase{"xx", 5'000'000'000, "5,000,000,000"}));

struct BitrateCase {
  std::string locale;
  std::int64_t bits_per_second;
};

std::ostream& operator<<(std::ostream& out, const BitrateCase& c) {
  return out << c.locale << " " << c.bits_per_second;
}

// ICU's own short form of `kilobits` per second in `locale`, with one to three decimals.
std::string icu_kilobits_per_second(const char* locale, double kilobits) {
  return I18nTest::icu_written(u"unit/kilobit-per-second unit-width-short .0##", locale, kilobits);
}

class LocalBitrate : public testing::TestWithParam<BitrateCase> {};

TEST_P(LocalBitrate, IsIcusKilobitsPerSecondOfTheLocale) {
  const BitrateCase& c = GetParam();
  const std::optional<std::string> got = I18n::local_bitrate(c.locale, c.bits_per_second);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, icu_kilobits_per_second(c.locale.c_str(), static_cast<double>(c.bits_per_second) / 1000.0));
}

std::vector<BitrateCase> bitrate_cases() {
  std::vector<BitrateCase> cases;
  for (const char* locale : {"de", "fr", "ja", "ru", "ar", "hi"})
    for (std::int64_t bits : {48'000L, 50'325L, 130'517L, 1'234'567L}) cases.push_back({locale, bits});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Locales, LocalBitrate, testing::ValuesIn(bitrate_cases()),
                         [](const testing::TestParamInfo<BitrateCase>& info) {
                           return info.param.locale + "_" + std::to_string(info.param.bits_per_second);
                         });

// The page keeps its own English form where ICU gives none.
TEST(LocalBitrateEnglish, GivesNothing) {
  for (const char* locale : {"en-US", "", "lmo"})
    EXPECT_EQ(I18n::local_bitrate(locale, 50'325), std::nullopt) << locale;
}

// Each thread keeps its own formatters: a locale written first on another thread, and many
// locales past the store's bound, still come out in their own form.
TEST(LocalShortCountStore, HoldsAcrossThreadsAndPastItsBound) {
  std::string on_other_thread;
  std::thread([&] { on_other_thread = I18n::local_short_count("de", 1'100'000); }).join();
  EXPECT_EQ(on_other_thread, icu_compact("de", 1'100'000));
  for (int i = 0; i < 100; ++i) I18n::local_short_count("de-x-" + std::to_string(i), 5);
  EXPECT_EQ(I18n::local_short_count("ko", 56'789), icu_compact("ko", 56'789));
  EXPECT_EQ(I18n::local_short_count("it", 1'100'000), icu_compact("it", 1'100'000));
  EXPECT_EQ(I18n::local_short_count("de", 1'100'000), on_other_thread);
  // The full form keeps a store of its own beside the short one.
  EXPECT_EQ(I18n::local_grouped_count("de", 1'100'000), icu_grouped("de", 1'100'000));
  EXPECT_EQ(I18n::local_short_count("de", 1'100'000), on_other_thread);
}

}  // namespace
