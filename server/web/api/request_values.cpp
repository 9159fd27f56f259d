/*
 * Turns raw request input into typed values for the API handlers and turns exceptions into JSON
 * error bodies. Query reads build on each other: query_text repairs the encoding, query_int32
 * parses that text and drops what does not read, and asked_int32 runs both to tell an absent item
 * from a bad one. The body reader parses only what is declared as JSON. error_answer chooses a
 * status by the exception's dynamic type and keeps no state between calls.
 */
#include "server/web/api/request_values.hpp"

#include "lib/json/parse.hpp"
#include "lib/json/utf8.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/videos/video_id.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/value.hpp>

#include <cctype>
#include <utility>

namespace Pavona::Routes::API {

std::optional<std::string> query_text(Http::Context& ctx, std::string_view name) {
  std::optional<std::string_view> value = ctx.request().query().get(name);
  if (!value) return std::nullopt;
  // The handlers write what they read back into JSON, which holds only UTF-8.
  return Json::valid_utf8(*value);
}

std::optional<std::int32_t> query_int32(Http::Context& ctx, std::string_view name) {
  const std::optional<std::string> text = query_text(ctx, name);
  if (!text) return std::nullopt;
  try {
    return to_int32(*text);
  } catch (const TextError&) {
    return std::nullopt;
  }
}

std::optional<std::int32_t> asked_int32(Http::Context& ctx, std::string_view name) {
  const std::optional<std::string> text = query_text(ctx, name);
  if (!text) return std::nullopt;
  // The text is known to be present here, so an empty result can only mean that it did not parse;
  // that is what separates this reader from query_int32.
  const std::optional<std::int32_t> number = query_int32(ctx, name);
  if (!number) throw Http::Refusal(400, InvalidNumber("Int32", *text).what());
  return number;
}

std::string video_id_param(Http::Context& ctx) {
  const std::string_view id = ctx.request().path_param("id").value_or(std::string_view{});
  if (!Videos::is_video_id(id)) throw Http::Refusal(400, "Invalid video ID");
  return std::string(id);
}

namespace {

// Compares the type without regard to case and then looks at the character after it:
// "Application/JSON; charset=utf-8" passes, while "application/jsonp" fails on its "p".
bool is_json_type(std::string_view type) {
  constexpr std::string_view kJson = "application/json";
  if (type.size() < kJson.size()) return false;
  for (std::size_t i = 0; i < kJson.size(); ++i) {
    // The cast is needed because std::tolower is undefined for a negative char, which a header
    // byte above 127 can be.
    if (std::tolower(static_cast<unsigned char>(type[i])) != kJson[i]) return false;
  }
  const std::string_view rest = type.substr(kJson.size());
  return rest.empty() || rest.front() == ';' || rest.front() == ' ' || rest.front() == '\t';
}

}  // namespace

boost::json::object json_body_fields(Http::Context& ctx) {
  const std::optional<std::string_view> type = ctx.request().headers().get("Content-Type");
  const std::string& body = ctx.request().body();
  if (!type || !is_json_type(*type) || body.empty()) return {};
  boost::json::value value = Json::parse(body);
  if (!value.is_object()) return {};
  return std::move(value.as_object());
}

std::string error_answer(Http::Context& ctx, const std::exception& error, ErrorStatuses statuses) {
  // The reasons are told in the visitor's language where the tables hold them, as the route edge
  // tells them.
  const Users::Preferences* preferences = Users::found(Users::state_of(ctx).preferences);
  const std::string_view locale = preferences ? std::string_view(preferences->locale) : "en-US";
  // A not-found error takes its message through the translation tables, and a message that is no
  // key there is sent as it stands.
  if (dynamic_cast<const NotFoundException*>(&error))
    return Routing::error_json_helper(ctx, statuses.not_found,
                                      I18n::translate_if_key(locale, error.what()).value_or(error.what()));
  if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error))
    return Routing::error_json_helper(ctx, *failure, locale);
  return Routing::error_json_helper(ctx, statuses.other, error);
}

}  // namespace Pavona::Routes::API
