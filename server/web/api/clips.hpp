#pragma once
// GET /api/v1/clips/:id[?region=R][&local=true|1]
//
// A platform clip as "application/json": {"startTime","endTime","clipTitle","video"}, the start
// and end in seconds and the clip's title read from the clip's parameter (all three null when
// the platform gives none), then the video object of the clip's video (server/content/jsonify/video.hpp;
// `local` is on only for the exact values "true" and "1", `region` goes to get_video).
// The clip is resolved through the platform's resolve_url; an answer that names no video
// answers 400 {"error":"Invalid clip ID"}. A video the platform reports unavailable answers 404,
// any other failure to get it 500, with the JSON error object. A failure of resolve_url itself
// and a clip parameter that cannot be read escape to the server's failure handling.
//
// Needs the request state value "preferences" (the before-all filter's).
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Videos {

Core::Task<std::string> clips(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Videos
