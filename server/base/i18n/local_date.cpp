/*
 * Turns a point in time into text in a locale's own words. local_date declines the locales it does
 * not serve, asks Icu::kept_per_thread for the locale's Formats with make_formats as their
 * builder, then formats with one of the two. A failure at any step of building gives no formats at
 * all, which local_date passes on as an empty result.
 */
#include "server/base/i18n/local_date.hpp"

#include "server/base/i18n/icu_locale.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace I18n {

namespace {

// The two formats of a locale: a long date, and a day and month with hours and minutes.
struct Formats {
  std::unique_ptr<icu::SimpleDateFormat> date;
  std::unique_ptr<icu::SimpleDateFormat> date_and_time;
};

// The skeleton only names the wanted fields; the generator chooses their order and punctuation for
// the locale. Returns null when ICU reports a failure.
std::unique_ptr<icu::SimpleDateFormat> make_format(icu::DateTimePatternGenerator& generator, const icu::Locale& where,
                                                   const char16_t* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString pattern = generator.getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return nullptr;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
  if (U_FAILURE(status)) return nullptr;
  // The format takes ownership of the zone. Without this it would write times in the host's
  // default zone, and the " UTC" that local_date appends would be untrue.
  format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
  return format;
}

// Nothing for a locale ICU has no data for: it would fall back to the root locale, whose
// months are numbers.
std::optional<Formats> make_formats(std::string_view locale) {
  const icu::Locale where = Icu::locale_of(locale);
  if (!Icu::has_language(where)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(where, status));
  if (U_FAILURE(status)) return std::nullopt;
  Formats formats{make_format(*generator, where, u"yMMMMd"), make_format(*generator, where, u"MMMMdHHmm")};
  // Checked together, so local_date can dereference either format without a test of its own.
  if (!formats.date || !formats.date_and_time) return std::nullopt;
  return formats;
}

}  // namespace

std::optional<std::string> local_date(std::string_view locale, Pavona::Time time, bool time_of_day) {
  if (locale == "en-US" || locale.empty()) return std::nullopt;
  const std::optional<Formats>& formats = Icu::kept_per_thread<make_formats>(locale);
  if (!formats) return std::nullopt;
  // UDate counts milliseconds since 1970, whatever the resolution of the clock.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  icu::UnicodeString text;
  (time_of_day ? formats->date_and_time : formats->date)->format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  if (time_of_day) out += " UTC";
  return out;
}

}  // namespace I18n
