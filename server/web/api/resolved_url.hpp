#pragma once
// What the platform's URL resolver says a link points at, read from its answer.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Pavona::Routes::API {

struct ResolvedUrl {
  std::optional<std::string> browse_id;
  std::optional<std::string> ucid;  // the browse id when it names a channel, or a post's channel
  std::optional<std::string> video_id;
  std::optional<std::string> playlist_id;
  std::optional<std::int32_t> start_time_seconds;
  std::optional<std::string> post_id;
  std::optional<std::string> params;
  std::string page_type;  // "" when the answer names none
};

// Reads the answer's "endpoint": its page type, then the target (its "watchEndpoint", else
// its "browseEndpoint", else the endpoint itself) with the target's ids. A community post
// ("FEpost_detail") carries its channel and post ids in the target's params (form-encoded
// Base64 of a protobuf message). Throws Json::MissingMember, Json::TypeError,
// ArithmeticOverflow (a start time beyond 32 bits) and the codec's errors for params that do
// not decode.
ResolvedUrl read_resolved_url(const boost::json::object& answer);

// True for the page type the platform gives a link it does not know.
bool unknown_page(const ResolvedUrl& resolved);

// {"browseId"?, "ucid"?, "videoId"?, "playlistId"?, "startTimeSeconds"?, "postId"?, "params",
// "pageType"}: the optional members only when present, "params" null when absent.
std::string resolved_url_json(const ResolvedUrl& resolved);

}  // namespace Pavona::Routes::API
