#include "server/base/i18n/local_date.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>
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

}  // namespace

std::optional<std::string> local_date(std::string_view locale, Pavona::Time time, bool time_of_day) {
  if (locale == "en-US" || locale.empty()) return std::nullopt;
  const icu::Locale where = icu_locale(locale);
  // A language ICU has no data for would fall back to the root locale, whose months are numbers.
  if (!known_language(where)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(where, status));
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString pattern =
      generator->getBestPattern(time_of_day ? icu::UnicodeString(u"MMMMdHHmm") : icu::UnicodeString(u"yMMMMd"), status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::SimpleDateFormat format(pattern, where, status);
  if (U_FAILURE(status)) return std::nullopt;
  format.adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  icu::UnicodeString text;
  format.format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  if (time_of_day) out += " UTC";
  return out;
}

}  // namespace I18n
