#pragma once
// The playback proxy and the other shapes of its route.
//
// GET /videoplayback?...&host=<media host>: relays a platform stream. The host (or, without
// one, a mirror built from "fvip" and the last name of "mn") must be a media host
// (media_host.hpp), else 400 before any upstream request; without either, 400 as well. The upstream URL is probed with
// up to five HEAD requests that follow redirects to other media hosts and fall back to the earlier mirrors of "mn" when
// a name does not resolve; the request is counted in the playback statistics, the administrator's switches are
// honoured, and the body is relayed either in one piece (live segments, "&file=seg.ts") or as consecutive ranged
// upstream requests of kPlaybackChunkSize bytes, all on one upstream connection while the host keeps it open, that
// together make one answer with the status and headers of the first.
//
// Failures while nothing was sent answer 502 (504 when the upstream ran out of time); once the
// headers are out, a stream that cannot be completed is broken off by closing the connection,
// never finished short or spliced with another body. A client Range that is not "bytes=a-b" /
// "bytes=a-", or names a byte past Media::kMaxRangePosition, gets 416. HEAD answers with the first upstream answer's
// headers and asks for no body.
//
// GET /videoplayback/<name>/<value>/...: redirects to the query form ("mime/video/mp4" keeps
// its value's slash); an odd number of segments answers 400 (the error page).
// GET /api/manifest/dash/id/videoplayback and .../videoplayback/*: redirect to the same
// request without the "/api/manifest/dash/id" prefix (the path form without its query).
// OPTIONS on these four paths: the CORS preflight answer, 200 without body.
//
// Every action needs the request state value "preferences" (the before-all filter's).
#include "server/base/core/task.hpp"

#include <cstdint>
#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::VideoPlayback {

inline constexpr std::int64_t kPlaybackChunkSize = 10 * 1024 * 1024;
inline constexpr int kProbeAttempts = 5;
// How often one answer resumes after the upstream broke its connection mid-body.
inline constexpr int kResumeAttempts = 3;

Pavona::Core::Task<std::string> get_video_playback(Http::Context& ctx);

Pavona::Core::Task<std::string> get_video_playback_path(Http::Context& ctx);
Pavona::Core::Task<std::string> get_dash_video_playback(Http::Context& ctx);
Pavona::Core::Task<std::string> get_dash_video_playback_path(Http::Context& ctx);
Pavona::Core::Task<std::string> options_video_playback(Http::Context& ctx);

}  // namespace Pavona::Routes::VideoPlayback
