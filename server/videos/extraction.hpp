#pragma once
// A video id to its information document: the player response (from the companion, through
// the shared cache) and the platform's next-page answer, read together.
#include "server/core/task.hpp"

#include <boost/json/object.hpp>

#include <cstddef>

#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Videos::Parser {

// What the player response's playability status allows.
struct Playability {
  // Set when the video cannot be shown: {"version": 3, "reason": ...}.
  std::optional<boost::json::object> short_document;
  // The reason kept with a document that goes on (offline live stream, login required).
  std::optional<std::string> reason;
};

// A status other than "OK" gives its reason (the error screen's subreason, else
// playabilityStatus.reason) and stops with a short document, except "LIVE_STREAM_OFFLINE",
// and "LOGIN_REQUIRED" with videoDetails, which go on with the reason kept. An "OK" answer
// for another video than `video_id` stops with the blocking notice and counts one playback
// request. Json::MissingMember when a refused answer gives no reason.
Playability playability_of(std::string_view video_id, const boost::json::object& player);

// The full information document of the video, version 3, or the short document of a
// refused video. Every stream of "streamingData" gets its "url" through convert_url (from
// its "signatureCipher" when it has no "url"; "" when it has neither); nothing when there is no player response (no companion configured). The
// next-page request runs beside the player fetch and is awaited only for a playable video;
// its error is raised then. Also raises the companion's InfoException and what
// parse_video_info raises.
Core::Task<std::optional<boost::json::object>> extract_video_info(std::string video_id);

// Next-page requests still running, the unread ones of refused videos included.
std::size_t next_page_fetches_running();

// The document built from the player response alone, for the embed page, captions and
// storyboards: the next-page keys take fixed values (no likes, regions, related videos,
// music; "descriptionHtml" "<p></p>", "subCountText" "-"). BrokenTubeException for a
// response without videoDetails.
Core::Task<std::optional<boost::json::object>> extract_player_video_info(std::string video_id);

}  // namespace Pavona::Videos::Parser
