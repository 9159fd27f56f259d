#pragma once
// The addresses the channel pages redirect to, built from parts: every value of the request
// or of the platform that goes into one is encoded again, so a target holds only bytes a
// Location header and a path may carry as they are.
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Web {
class QueryParams;
}

namespace Pavona::Routes::Channels {

// The same page for a channel the platform moved to `new_ucid`: "/channel/" + the new id, the
// rest of `path` (the request path as received) after its channel segment, and "?" + the
// query form-encoded again when it has parameters. A byte of the rest that is neither
// unreserved, a sub-delimiter, ":", "@", "/" nor a "%" escape is percent-encoded.
std::string moved_channel_target(std::string_view path, const Web::QueryParams& query, std::string_view new_ucid);

// The live video a platform live page names: the eleven id characters (letters, digits, "_",
// "-") between double quotes after the first "'VIDEO_ID': " that has such an id. Reads the
// page once from start to end.
std::optional<std::string> live_video_id(std::string_view page);

}  // namespace Pavona::Routes::Channels
