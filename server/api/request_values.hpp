#pragma once
// What the JSON API's handlers share: reading the query, and failures as JSON error objects.
#include "server/core/task.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API {

// The query item `name`, decoded, when the request has it.
std::optional<std::string> query_text(Http::Context& ctx, std::string_view name);

// Awaits `answer` and returns its body; when it fails, the JSON error object instead, with
// status `not_found_status` for a NotFoundException and 500 for any other error.
Core::Task<std::string> json_or_error(Http::Context& ctx, Core::Task<std::string> answer,
                                      int not_found_status = 404);

}  // namespace Pavona::Routes::API
