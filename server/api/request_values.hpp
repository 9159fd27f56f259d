#pragma once
// What the JSON API's handlers share: reading the query, and failures as JSON error objects.
#include "server/core/task.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API {

// The query item `name`, decoded, when the request has it.
std::optional<std::string> query_text(Http::Context& ctx, std::string_view name);
// The query item `name` read as a 32-bit decimal integer (to_int32: a sign and blanks around
// it allowed); nothing when it is absent or no such number.
std::optional<std::int32_t> query_int32(Http::Context& ctx, std::string_view name);

// The members of the request body when it is JSON ("Content-Type" application/json, any
// parameters after it): an object's members; a body of another type, an empty body or a JSON
// value that is no object gives none. Throws Json::ParseError for a JSON body that does not
// parse (the route's body limit and Json::parse's depth limit bound the reading).
boost::json::object json_body_fields(Http::Context& ctx);

// The JSON error object of the error `failure` holds (an exception kept from a catch block,
// where co_await may not stand), with `status`.
std::string error_answer(Http::Context& ctx, int status, const std::exception_ptr& failure);

// Awaits `answer` and returns its body; when it fails, the JSON error object instead, with
// status `not_found_status` for a NotFoundException and 500 for any other error.
Core::Task<std::string> json_or_error(Http::Context& ctx, Core::Task<std::string> answer,
                                      int not_found_status = 404);

}  // namespace Pavona::Routes::API
