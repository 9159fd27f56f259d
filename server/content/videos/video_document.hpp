#pragma once
// The information document of a video read from the platform's answers already in hand: the
// player response and the next-page answer. Nothing here fetches.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace Pavona {
class ComposedHtml;
}
namespace Pavona::Statistics {
class InstanceStatistics;
}

namespace Pavona::Videos::Parser {

// The notice that the platform is blocking this instance, with a link to more about it: the
// reason of the short document playability_of stops with for an answer about another video.
ComposedHtml blocking_notice();

// The reason of the short document of a video id the platform knows no video by.
inline constexpr std::string_view kNoSuchVideo = "This video does not exist.";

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
// request in `statistics` (none: not counted). An answer with neither a playability status
// nor video details stops with kNoSuchVideo. Json::MissingMember when a refused answer gives
// no reason.
Playability playability_of(std::string_view video_id, const boost::json::object& player,
                           Statistics::InstanceStatistics* statistics);

// The full information document, version 3, of a video whose player response goes on: the
// next-page answer's members laid over the player's (its "microformat" dropped), read by
// parse_video_info, then the player's "captions", "playabilityStatus", "playerConfig" and
// "storyboards", the kept `reason`, and "streamingData" with every stream's "url" through
// convert_url (from its "signatureCipher" when it has no "url"; "" when it has neither).
// Raises what parse_video_info raises, and Json::TypeError for streaming data, a stream list
// or a stream of the wrong kind.
boost::json::object video_document(std::string_view video_id, boost::json::object player, boost::json::object next,
                                   const std::optional<std::string>& reason);

// The document from the player response alone, for the embed page, captions and
// storyboards: the next-page keys take fixed values (no likes, regions, related videos,
// music; "descriptionHtml" "<p></p>", "subCountText" "-"), the rest as video_document.
// BrokenTubeException for a response without videoDetails; Json::MissingMember for details
// without "lengthSeconds"; Json::TypeError for a value of the wrong kind.
boost::json::object player_video_document(boost::json::object player, const std::optional<std::string>& reason);

}  // namespace Pavona::Videos::Parser
