#pragma once
// What the JSON API's handlers share: reading the query, and failures as JSON error objects.
#include "server/base/core/task.hpp"
#include "server/web/http/halt.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API {

// The query item `name`, decoded, when the request has it; a byte that is no UTF-8 becomes
// U+FFFD.
std::optional<std::string> query_text(Http::Context& ctx, std::string_view name);
// The query item `name` read as a 32-bit decimal integer (to_int32: a sign and blanks around
// it allowed); nothing when it is absent or no such number.
std::optional<std::int32_t> query_int32(Http::Context& ctx, std::string_view name);

// The query item `name` read as to_int32 reads it; nothing when it is absent. Any other text is
// the client's mistake: Http::Refusal 400 with the reader's message ("Invalid Int32: ...").
std::optional<std::int32_t> asked_int32(Http::Context& ctx, std::string_view name);

// The path parameter "id" when it is a video id (Videos::is_video_id); otherwise throws
// Http::Refusal 400 "Invalid video ID", so that nothing is asked of the platform for it.
std::string video_id_param(Http::Context& ctx);

// The members of the request body when it is JSON ("Content-Type" application/json, any
// parameters after it): an object's members; a body of another type, an empty body or a JSON
// value that is no object gives none. Throws Json::ParseError for a JSON body that does not
// parse (the route's body limit and Json::parse's depth limit bound the reading).
boost::json::object json_body_fields(Http::Context& ctx);

// The statuses of a failure's JSON error object: for a NotFoundException and for any other error
// but the platform's failure (a PlatformFailureException, answered with its own status and the
// cause in the visitor's words).
struct ErrorStatuses {
  int not_found = 404;
  int other = 500;
};

// Every failure the request's own fault (a search that cannot be run as asked), or the server's.
inline constexpr ErrorStatuses kAllBadRequest{.not_found = 400, .other = 400};
inline constexpr ErrorStatuses kAllServerError{.not_found = 500, .other = 500};

// The JSON error object of `error` (Routing::error_json_helper) with its status of `statuses`; a
// NotFoundException's message translated to the visitor's locale when it is a key, the platform's
// failure as told above.
std::string error_answer(Http::Context& ctx, const std::exception& error, ErrorStatuses statuses = {});

// Awaits `step` and gives its result; when it fails, halts the route action with the JSON error
// object of the failure (error_answer, see server/web/http/halt.hpp). A handler awaits the steps
// whose failures it answers through this and reads straight on.
template <class T>
Core::Task<T> json_or_error(Http::Context& ctx, Core::Task<T> step, ErrorStatuses statuses = {}) {
  return Http::or_halt(std::move(step),
                       [&ctx, statuses](const std::exception& error) { return error_answer(ctx, error, statuses); });
}

}  // namespace Pavona::Routes::API
