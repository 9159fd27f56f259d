#pragma once
// The answers the framework gives for status 404 (no route matched) and 500 (an exception
// escaped a filter or route). Both return the body; the framework has already set the
// status and, unless the response had one, the content type "text/html".
//
// For now both write a plain page: "404 Not Found", or "500 Internal Server Error" with the
// exception's message.
#include <exception>
#include <string>

#include "server/core/task.hpp"

namespace Pavona {

namespace Http {
class Context;
}

namespace Startup {

// `error` is nullptr when no route matched.
Core::Task<std::string> not_found_handler(Http::Context& ctx, const std::exception* error);

Core::Task<std::string> server_error_handler(Http::Context& ctx, const std::exception* error);

}  // namespace Startup
}  // namespace Pavona
