#pragma once
// Calendar days in one time zone (Gregorian): which day a moment belongs to and where that
// day begins and ends, daylight-saving days of 23 or 25 hours included. Not thread-safe: each
// copy shares one calendar, for the thread that made it.
#include "app/routing/date.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

class DayCalendar {
 public:
  struct Day {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    Date start;
    Date end;  // the start of the next day

    // "yyyy-MM-dd".
    std::string text() const;
  };

  // The system's time zone as it is at this moment.
  static DayCalendar system();
  // A time zone by its identifier ("Europe/Berlin", "UTC"); an unknown one is UTC.
  explicit DayCalendar(std::string_view timeZone);

  // Nothing when the calendar cannot place the moment.
  std::optional<Day> dayContaining(Date moment) const;

  // The time zone's identifier.
  std::string timeZone() const;

 private:
  DayCalendar() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace Nimbrel
