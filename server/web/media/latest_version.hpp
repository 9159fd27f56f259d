#pragma once
// GET /latest_version?id=<video>&itag=<format>: a redirect to the current stream URL of one
// format of a video, so that a link to a video's stream does not go stale with the
// platform's URLs. With "local=true" the redirect stays on this server's playback proxy.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::VideoPlayback {

// With companions configured, redirects to a companion's own /latest_version with the same
// query (nothing is checked first). Otherwise:
//  - 400 error page "Invalid video ID" for an id that is not 11 letters, digits, "_" or "-";
//  - 400 "Invalid itag" for an itag outside 1 to 999 (text that is no 32-bit number counts
//    as no itag);
//  - 403 "Administrator has disabled this endpoint." for a title while downloads are off;
//  - the error page of the video lookup's failure, 404 for a video that does not exist and
//    500 for anything else;
//  - 404 with no body when the video has no such format, or no progressive format at all
//    when no itag is given, or the format has no "url";
//  - else a redirect to the format's URL (the widest progressive format without an itag;
//    the progressive formats first, then the adaptive ones, with one). With "local=true"
//    the URL's path and query only, and "&title=" with the title percent-encoded when one
//    is given.
// A format whose "itag" is no integer or whose "url" is no text is raised (Json::TypeError,
// Json::MissingMember) for the internal-error page. Needs the "preferences" request state value
// for the error pages.
Core::Task<std::string> latest_version(Http::Context& ctx);

}  // namespace Pavona::Routes::VideoPlayback
