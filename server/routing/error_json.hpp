#pragma once
// The JSON API's error objects. Each form sets "Content-Type: application/json" and the
// status, in that order, and returns the body (compact JSON); it logs nothing. Setting the
// type or status throws HeadersSentError once the headers are out, and
// std::invalid_argument for a status outside 100..999.
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona {

namespace Http {
class Context;
}

namespace Routing {

// {"error":<message>}
std::string error_json_helper(Http::Context& ctx, int status, std::string_view message);

// {"error":<message>, then each extra entry in order}; an extra entry named "error" replaces
// the message and stays first.
std::string error_json_helper(Http::Context& ctx, int status, std::string_view message,
                              const std::vector<std::pair<std::string, std::string>>& extra);

// For an InfoException or a NotFoundException: {"error":<message>} (an empty one as "").
// For any other exception: {"error":<message, null when empty>,"errorBacktrace":<report>}.
std::string error_json_helper(Http::Context& ctx, int status, const std::exception& error);

// The report of an exception: its message, a blank, its class name in parentheses and a line
// feed; then, for an exception nested in it (std::nested_exception), "Caused by: " and the
// report of that one. The server keeps no stack frames, so the report has no frame lines.
std::string exception_report(const std::exception& error);

// The class name shown for an exception: the server's own name for its errors
// (server/errors), otherwise the demangled C++ type.
std::string exception_class_name(const std::exception& error);

}  // namespace Routing
}  // namespace Pavona
