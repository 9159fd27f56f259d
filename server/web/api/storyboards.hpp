#pragma once
// GET /api/v1/storyboards/:id[?region=R][&width=W][&height=H]
//
// Without "width" and "height": {"storyboards":[...]} as "application/json", the array of the
// video object. With either: the first level whose width equals "width" or whose height
// equals "height", as a WebVTT sprite map ("text/vtt"); 404 with an empty body when none
// does. A "width" or "height" below 1 is refused 400 {"error":"Invalid storyboard size"} before
// the video is asked for. The video comes from get_player_video; a video the platform reports unavailable
// answers 404, any other failure to get it 500, both with an empty body. A "width" or
// "height" that is not a decimal number fails before any byte of the body is sent.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Videos {

Core::Task<std::string> storyboards(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Videos
