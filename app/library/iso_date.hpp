#pragma once
// Dates as the backup archive writes them: ISO 8601 internet date-time to whole seconds.
#include "app/library/library_files.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Library::IsoDate {

// "2024-05-01T12:00:00Z": UTC, the fraction of the second dropped.
std::string format(Date date);
// Date, "T", time to whole seconds, and "Z" or an offset "+hh:mm"/"-hh:mm". Text with a
// fraction of a second, without a zone or with anything else gives nothing.
std::optional<Date> parse(std::string_view text);

}  // namespace Nimbrel::Library::IsoDate
