#pragma once
// Reading the answer of the public instance-list service into the (region, domain) pairs that
// the services' instance list keeps.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/base/process/instance_list.hpp"

namespace Pavona::Jobs {

// The largest answer read from the service; a longer one counts as no list.
inline constexpr std::size_t kMaxInstanceListBytes = 4 * 1024 * 1024;
// The longest domain accepted (a DNS name with a port).
inline constexpr std::size_t kMaxInstanceDomainLength = 260;

// The date of the first "dddd.dd.dd" (ASCII digits) in `version`, read as year.month.day;
// nothing when there is none. Throws std::invalid_argument for one that is no calendar date
// ("2026.13.01").
std::optional<std::chrono::sys_days> version_date(std::string_view version);

// The servers of the service's JSON `body` that the list keeps, in document order: each
// element an array of the domain and an object whose "type" is "https", whose "monitor" has
// "down" false and "uptime" at least 90, whose "stats" → "software" → "version" holds no date
// or one less than 31 days away from `own_date`, with its "region". A body that is not JSON,
// or not an array, gives none.
//
// An element that cannot be read (a member missing or of another kind, a domain that is not a
// host name) is skipped and `report` gets the log line that names it.
std::vector<Process::InstanceEntry> accepted_instances(std::string_view body, std::chrono::sys_days own_date,
                                                       const std::function<void(const std::string&)>& report);

}  // namespace Pavona::Jobs
