#pragma once
// Reading the watch-page facts of a video from the merged player and next-page answer.
#include "server/base/errors/exceptions.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string_view>

namespace Pavona::Videos::Parser {

// BrokenTubeException "Missing JSON element \"<element>\"".
BrokenTubeException broken_tube(std::string_view element);

// The watch-page keys of the information document, in document order: "videoType",
// "title", "views", "likes", "lengthSeconds", "published", "allowedRegions", "allowRatings",
// "isFamilyFriendly", "isListed", "isUpcoming", "commentsEnabled", "keywords",
// "isPostLiveDvr", "relatedVideos", "description", "descriptionHtml", "shortDescription",
// "genre", "genreUcid", "license", "music", "author", "ucid", "authorThumbnail",
// "authorVerified", "subCountText".
// Throws BrokenTubeException when the main results, the primary or secondary info renderer
// (with results present) or the video details are missing, in that order; Json::MissingMember
// for a required key ("lengthSeconds", a related video's "title", the description's
// "content", a command run's "startIndex" or "length", a "publishedTimeText" without
// "simpleText"); Json::TypeError for a present value of the wrong kind. A date that cannot be
// read is left out: "published" is then the time of reading, a start time that cannot be read
// makes no premiere, and a related video's "published" is "".
boost::json::object parse_video_info(std::string_view video_id, const boost::json::object& merged);

// One related-video renderer as a flat object: "id" and "title" as received, then "author",
// "ucid", "length_seconds", "short_view_count", "author_verified" ("true"/"false") and
// "published" (RFC 3339 or "") as texts. Nothing when it has no "videoId".
std::optional<boost::json::object> parse_related_video(const boost::json::object& renderer);

}  // namespace Pavona::Videos::Parser
