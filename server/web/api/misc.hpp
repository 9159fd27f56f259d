#pragma once
// Two small endpoints of the JSON API, both "application/json":
//
// GET /api/v1/resolveurl?url=...
//   What the platform's URL resolver says the link points at (see resolved_url.hpp). 400
//   {"error":"Missing URL to resolve"} without "url", 400 {"error":"Unknown url"} for a link
//   whose page is of a type the platform does not know, 404 {"error":"Unknown url"} for a link
//   to no page at all (the resolver answers 404: an unknown handle), 500 with the JSON error
//   when asking or reading fails otherwise.
// GET /api/v1/stats
//   The statistics document with the playback ratio brought up to date, or only
//   {"software":{...}} while statistics are switched off. A playback tracker without its two
//   counters escapes to the generic error handling.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}
namespace Pavona::Statistics {
class InstanceStatistics;
}

namespace Pavona::Routes::API::V1::Misc {

Core::Task<std::string> resolve_url(Http::Context& ctx);
Core::Task<std::string> stats(Http::Context& ctx);

// Sets the "ratio" of a non-empty "playback" tracker of `statistics`: the integer 1 while no
// request was counted, else successful ÷ total rounded to two decimals (halves to even).
// Json::MissingMember or Json::TypeError for a tracker without its counters.
void update_playback_ratio(Statistics::InstanceStatistics& statistics);

}  // namespace Pavona::Routes::API::V1::Misc
