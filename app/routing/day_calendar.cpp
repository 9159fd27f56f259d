/*
 * Finds the day around a moment with an ICU Gregorian calendar that is created once and then moved
 * from query to query. When ICU cannot create it, the pointer stays null and the queries answer
 * with nothing or an empty string.
 */
#include "app/routing/day_calendar.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>

namespace Nimbrel {

struct DayCalendar::Impl {
  std::unique_ptr<icu::Calendar> calendar;
};

namespace {

std::unique_ptr<icu::Calendar> gregorianIn(icu::TimeZone* zone) {
  UErrorCode status = U_ZERO_ERROR;
  // The calendar adopts `zone`, so it must not be deleted here.
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
  if (U_FAILURE(status)) return nullptr;
  // Leniency lets a day past the month's end roll over, which dayContaining relies on.
  calendar->setLenient(true);
  return calendar;
}

}  // namespace

std::string DayCalendar::Day::text() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

DayCalendar DayCalendar::system() {
  DayCalendar calendar;
  calendar.impl_ = std::make_shared<Impl>();
  calendar.impl_->calendar = gregorianIn(icu::TimeZone::detectHostTimeZone());
  return calendar;
}

DayCalendar::DayCalendar(std::string_view timeZone) : impl_(std::make_shared<Impl>()) {
  const icu::UnicodeString id =
      icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())));
  impl_->calendar = gregorianIn(icu::TimeZone::createTimeZone(id));
}

std::string DayCalendar::timeZone() const {
  if (!impl_->calendar) return {};
  icu::UnicodeString id;
  impl_->calendar->getTimeZone().getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

std::optional<DayCalendar::Day> DayCalendar::dayContaining(Date moment) const {
  icu::Calendar* calendar = impl_->calendar.get();
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // ICU counts milliseconds since 1970, Date seconds: 1.5 becomes 1500.
  calendar->setTime(moment.time_since_epoch().count() * 1000.0, status);
  Day day;
  day.year = calendar->get(UCAL_EXTENDED_YEAR, status);
  day.month = calendar->get(UCAL_MONTH, status) + 1;
  day.day = calendar->get(UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  // Midnight of this day and of the next, each set afresh: where a zone skips midnight the
  // lenient calendar takes the first moment of the day.
  const auto midnight = [&](int dayOfMonth) {
    // Clearing drops the time of day left by setTime; otherwise the result would be the moment's
    // own hour rather than midnight.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, day.year);
    calendar->set(UCAL_MONTH, day.month - 1);
    calendar->set(UCAL_DATE, dayOfMonth);
    return calendar->getTime(status);
  };
  const UDate start = midnight(day.day);
  // On 31 December this asks for day 32, which becomes 1 January of the next year.
  const UDate end = midnight(day.day + 1);
  const UDate at = moment.time_since_epoch().count() * 1000.0;
  // The day includes its start and excludes its end, so a moment exactly at midnight belongs to
  // the day it opens. The negated comparisons also refuse a NaN.
  if (U_FAILURE(status) || !(start <= at) || !(end > at)) return std::nullopt;
  day.start = Date(Seconds(start / 1000.0));
  day.end = Date(Seconds(end / 1000.0));
  return day;
}

}  // namespace Nimbrel
