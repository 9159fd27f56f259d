#pragma once
// The playback counters of the statistics document (its "playback").
#include <boost/json/object.hpp>

#include <string_view>

namespace Pavona::Statistics {
class InstanceStatistics;
}

namespace Pavona::Helpers {

// The counters of `statistics`; when the member is an empty object (as the statistics job
// leaves it) it is first replaced by {"totalRequests": 0, "successfulRequests": 0, "ratio": 0.0}.
// Json::MissingMember when the document has no "playback".
boost::json::object get_playback_statistic(Statistics::InstanceStatistics& statistics);

// Adds 1 to one counter of `statistics`, keeping its kind (an integer gains 1, a real number
// 1.0). Json::MissingMember for a counter the object does not hold.
void count_playback(Statistics::InstanceStatistics& statistics, std::string_view counter);

}  // namespace Pavona::Helpers
