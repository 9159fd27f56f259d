#pragma once
// A time span as the jobs write it in their log lines: an optional minus sign, the whole days
// and a dot when there are any, two-digit hours, minutes and seconds joined by colons, and a
// dot with nine digits of nanoseconds when they are not zero ("00:02:00", "1.00:00:00",
// "00:00:07.500000000").
#include <string>

#include "server/base/core/task.hpp"

namespace Pavona::Jobs {

std::string span_text(Core::Duration span);

}  // namespace Pavona::Jobs
