#include "server/base/i18n/local_date.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace I18n {

namespace {

// "zh-CN" → "zh_CN"; ICU reads both separators, but canonical names compare plainly.
icu::Locale icu_locale(std::string_view locale) {
  std::string name(locale);
  for (char& c : name)
    if (c == '-') c = '_';
  return icu::Locale::createCanonical(name.c_str());
}

bool known_language(const icu::Locale& locale) {
  std::int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  for (std::int32_t i = 0; i < count; ++i)
    if (std::string_view(available[i].getLanguage()) == locale.getLanguage()) return true;
  return false;
}

// The two formats of a locale: a long date, and a day and month with hours and minutes.
struct Formats {
  std::unique_ptr<icu::SimpleDateFormat> date;
  std::unique_ptr<icu::SimpleDateFormat> date_and_time;
};

std::unique_ptr<icu::SimpleDateFormat> make_format(icu::DateTimePatternGenerator& generator, const icu::Locale& where,
                                                   const char16_t* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString pattern = generator.getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
  if (U_FAILURE(status)) return nullptr;
  format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  return format;
}

// Nothing for a locale ICU has no data for: it would fall back to the root locale, whose
// months are numbers.
std::optional<Formats> make_formats(std::string_view locale) {
  const icu::Locale where = icu_locale(locale);
  if (!known_language(where)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(where, status));
  if (U_FAILURE(status)) return std::nullopt;
  Formats formats{make_format(*generator, where, u"yMMMMd"), make_format(*generator, where, u"MMMMdHHmm")};
  if (!formats.date || !formats.date_and_time) return std::nullopt;
  return formats;
}

// The pattern generator loads a locale's data, far more work than a date: each thread keeps
// the formats of the locales it has written in (the interface's locales, a few dozen; a name
// beyond the bound is built for its one date).
const std::optional<Formats>& formats_of(std::string_view locale) {
  constexpr std::size_t kKeptLocales = 64;
  thread_local std::map<std::string, std::optional<Formats>, std::less<>> kept;
  thread_local std::optional<Formats> passing;
  if (const auto found = kept.find(locale); found != kept.end()) return found->second;
  if (kept.size() >= kKeptLocales) return passing = make_formats(locale);
  return kept.emplace(std::string(locale), make_formats(locale)).first->second;
}

}  // namespace

std::optional<std::string> local_date(std::string_view locale, Pavona::Time time, bool time_of_day) {
  if (locale == "en-US" || locale.empty()) return std::nullopt;
  const std::optional<Formats>& formats = formats_of(locale);
  if (!formats) return std::nullopt;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  icu::UnicodeString text;
  (time_of_day ? formats->date_and_time : formats->date)->format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  if (time_of_day) out += " UTC";
  return out;
}

}  // namespace I18n
