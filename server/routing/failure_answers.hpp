#pragma once
// The one edge where a route action's failure becomes an answer, chosen by the route's family
// in the route table: a page answers with an HTML error page, the JSON API with a JSON error
// object, a media route with a bare status. A route action throws the system's exceptions and
// reads straight on; its own texts travel in an Http::Refusal.
//
// Each family answers the failures a visitor is meant to see:
// - Http::Refusal: its status and message (a page: the message page; JSON: {"error":<message>};
//   media: the message page when the refusal has a message, a bare status otherwise);
// - NotFoundException: 404 (a page: the message page; JSON: its error object, its message
//   translated when it is a key; media: bare);
// - InfoException: 500 with its message (media: bare 500), the platform's refusal of a question
//   (YoutubeAPI::PlatformRefusal) and its reason for refusing a video among them;
// - PlatformFailureException: its own status (PlatformFailureException::http_status) with the
//   page or the error object of its cause in the visitor's words, the detail in the log (media:
//   bare).
// The signed-in API (/api/v1/auth/*) answers only an Http::Refusal here; whatever else escapes
// its actions passes on to the authentication handler, which answers it with 403.
// Any other exception, and any failure once the answer's headers are out, passes on to the
// exception handler (server/web/http/exception_handler.hpp), which logs it and answers 500.
#include "server/web/http/router.hpp"

#include <exception>
#include <optional>
#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routing {

enum class RouteFamily { Page, Json, SignedIn, Media };

// The answer of `family` to `error`, or nothing when the error is not one the family answers.
// Sets the response's status and content type as the answer needs them.
std::optional<std::string> answer_failure(RouteFamily family, Http::Context& ctx, const std::exception& error);

// The answer of `family` as the route handler takes it (Http::Route::answer_failure).
Http::FailureAnswer failure_answer(RouteFamily family);

}  // namespace Pavona::Routing
