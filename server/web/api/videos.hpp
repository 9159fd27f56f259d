#pragma once
// The JSON API's routes of one video.
//
// GET /api/v1/videos/:id[?region=R][&local=true|1]: the video object (server/content/jsonify/video.hpp)
// as "application/json", from get_video (the `videos` table, else the platform; with a region
// never stored). `local` is on only for the exact values "true" and "1". A video the platform
// reports unavailable answers 404 {"error":...}; any other failure to get it 500 with the JSON
// error object. A document that cannot be written fails before any byte of the body is sent.
//
// Every action needs the request state value "preferences" (the before-all filter's).
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Videos {

Core::Task<std::string> videos(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Videos
