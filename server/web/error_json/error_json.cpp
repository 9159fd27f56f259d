/*
 * Turns failures into JSON error bodies, setting the status and content type on the response and
 * returning the text for the caller to send. The overloads differ in where the message comes from:
 * given text, text with extra fields, or an exception whose dynamic type decides what is written.
 */
#include "server/web/error_json/error_json.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/utf8.hpp"
#include "server/base/errors/exception_report.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/web/http/context.hpp"

#include <array>
#include <cstddef>

namespace Pavona::Routing {

namespace {

void start(Http::Context& ctx, int status) {
  ctx.response().set_content_type("application/json");
  ctx.response().set_status(status);
}

bool shown_to_users(const std::exception& error) {
  return dynamic_cast<const InfoException*>(&error) != nullptr ||
         dynamic_cast<const NotFoundException*>(&error) != nullptr;
}

// The texts of PlatformFailureException::Cause, in its order.
constexpr std::array<I18n::Key, 3> kFailureKeys = {"error_platform_unreachable", "error_platform_timed_out",
                                                   "error_platform_bad_answer"};

}  // namespace

std::string platform_failure_text(std::string_view locale, const PlatformFailureException& failure) {
  // The cause's number is the index into kFailureKeys, so cause 1 gives
  // "error_platform_timed_out". A cause added without a key would make at() throw
  // std::out_of_range.
  return I18n::translate(locale, kFailureKeys.at(static_cast<std::size_t>(failure.cause())));
}

std::string error_json_helper(Http::Context& ctx, const PlatformFailureException& failure, std::string_view locale) {
  return error_json_helper(ctx, failure.http_status(), platform_failure_text(locale, failure));
}

std::string error_json_helper(Http::Context& ctx, int status, std::string_view message) {
  start(ctx, status);
  std::string body;
  {
    Json::Builder json(body);
    auto root = json.object();
    json.field("error", Json::valid_utf8(message));
  }
  return body;
}

std::string error_json_helper(Http::Context& ctx, int status, std::string_view message,
                              const std::vector<std::pair<std::string, std::string>>& extra) {
  start(ctx, status);
  // An "error" entry in extra replaces the message, the last one winning, and the loop below skips
  // it so the key is written once. Message "a" with extra error "b" and hint "c" gives
  // {"error":"b","hint":"c"}.
  for (const auto& [key, value] : extra)
    if (key == "error") message = value;
  std::string body;
  {
    Json::Builder json(body);
    auto root = json.object();
    json.field("error", Json::valid_utf8(message));
    for (const auto& [key, value] : extra)
      if (key != "error") json.field(key, Json::valid_utf8(value));
  }
  return body;
}

std::string error_json_helper(Http::Context& ctx, int status, const std::exception& error) {
  // A platform failure brings its own status, so the status argument is ignored. This test must
  // come before start, which would set that argument on the response.
  if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error))
    return error_json_helper(ctx, failure->http_status(), std::string(failure->cause_sentence()) + ".");
  start(ctx, status);
  // what() may hold arbitrary bytes, while JSON text has to be valid UTF-8.
  const std::string message = Json::valid_utf8(error.what());
  std::string body;
  {
    Json::Builder json(body);
    auto root = json.object();
    if (shown_to_users(error)) {
      json.field("error", message);
    } else {
      json.key("error");
      // An empty message becomes null in this branch only; for the kinds shown to users it is
      // written as it stands.
      if (message.empty()) {
        json.null();
      } else {
        json.value(message);
      }
      json.field("errorBacktrace", exception_report(error));
    }
  }
  return body;
}

}  // namespace Pavona::Routing
