#pragma once
// The JSON API's error objects. Each form sets "Content-Type: application/json" and the
// status, in that order, and returns the body (compact JSON); it logs nothing. Messages and
// values are written as valid UTF-8 (Json::valid_utf8), whatever outside text they quote. Setting the
// type or status throws HeadersSentError once the headers are out, and
// std::invalid_argument for a status outside 100..999.
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona {

class PlatformFailureException;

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
// For a PlatformFailureException: {"error":<the cause's sentence>} with its own status
// (PlatformFailureException::http_status) in place of `status`; the detail is the log's alone.
// For any other exception: {"error":<message, null when empty>,"errorBacktrace":<report>}
// (exception_report, server/base/errors/exception_report.hpp).
std::string error_json_helper(Http::Context& ctx, int status, const std::exception& error);

// What a visitor reads of `failure` in `locale`: its cause's sentence ("error_platform_unreachable",
// "error_platform_timed_out", "error_platform_bad_answer"), translated.
std::string platform_failure_text(std::string_view locale, const PlatformFailureException& failure);

// {"error":<platform_failure_text>} with the failure's own status
// (PlatformFailureException::http_status); the detail is the log's alone.
std::string error_json_helper(Http::Context& ctx, const PlatformFailureException& failure, std::string_view locale);

}  // namespace Routing
}  // namespace Pavona
