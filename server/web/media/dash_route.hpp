#pragma once
// GET /api/manifest/dash/id/:id: the DASH manifest of a video for DASH players.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::Manifest {

// Every answer carries "Access-Control-Allow-Origin: *" and the type
// "application/dash+xml".
//  - With companions configured: a redirect to a companion's own manifest route for the id,
//    with the same query; nothing else happens.
//  - A video that does not exist: 404, no body; any other failure of the lookup: 403, no body.
//  - A live video that has a platform manifest: that manifest, fetched again through the
//    platform pool; another status than 200 is answered with that status and no body. With
//    "local=true" its BaseURLs lead to this server's playback proxy.
//  - Any other video: the MPD written from its adaptive streams (write_dash_manifest); with
//    "local=true" every stream URL leads to the playback proxy, and "unique_res" (any value)
//    keeps one video representation per display height.
// The query's "region" goes to the video lookup. Failures of the writer are raised for the
// internal-error page.
Core::Task<std::string> get_dash_video_id(Http::Context& ctx);

}  // namespace Pavona::Routes::API::Manifest
