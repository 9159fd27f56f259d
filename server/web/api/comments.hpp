#pragma once
// GET /api/v1/comments/:id: the comments of a video, "application/json" on every answer.
//
//   source=youtube (default)  one page of the platform's comments: the comments document of
//                             server/content/comments/parse_comments.hpp, or with format=html
//                             {"contentHtml","commentCount"}. `continuation` (a token, or a raw
//                             cursor beginning "ADSJ"), `sort_by` (lower-cased, default "top"),
//                             `thin_mode` ("true"), `region`. A NotFoundException answers 404,
//                             any other failure 500, with the JSON error object.
//   source=reddit             the forum's best thread about the video: with format=json the
//                             thread object with its "comments" (the forum's records); with any
//                             other format {"title","permalink","contentHtml"} (sanitised HTML,
//                             links made absolute on the forum, platform links made local).
//                             `sort_by` default "confidence". Any failure, or no thread, answers
//                             404 {"error":"No reddit threads found"}.
//   any other source          400 {"error":"Unknown comment source"}.
//
// Needs the request state value "preferences" (the locale).
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Comments {

Core::Task<std::string> comments(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Comments
