/*
 * Answers the short paths and side requests around the watch page, mostly by working out a
 * "/watch" target and sending the browser there. Two of the handlers ask the video platform first:
 * one reads the resolver's JSON for a video id and clip bounds, the other takes just the status
 * and "Location" of an exchange. The handler for the watched marks works in a fixed order: the
 * user, the id, the form token, then the database. Refusals leave as exceptions or as answers
 * built on the spot, and nothing is kept between requests.
 */
#include "server/pages/watch/watch_routes.hpp"

#include "lib/json/format.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/url.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/content/videos/video_preferences.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/watch/watch_texts.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/pipeline/form_tokens.hpp"
#include "server/web/pipeline/url_helpers.hpp"

#include <boost/json/object.hpp>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Pavona::Routes::Watch {

namespace {

namespace json = boost::json;

// endpoint.watchEndpoint of a resolver answer, when the answer has one.
const json::object* watch_endpoint(const json::object& answer) {
  // Each level is checked for presence and kind before it is entered, so an answer of another
  // shape gives null rather than an exception. The result points into `answer` and is valid only
  // while that object lives.
  const json::value* endpoint = answer.if_contains("endpoint");
  if (!endpoint || !endpoint->is_object()) return nullptr;
  const json::value* watch = endpoint->get_object().if_contains("watchEndpoint");
  return watch && watch->is_object() ? &watch->get_object() : nullptr;
}

// What the exchange in `watch_videos` leaves for the code after it. The response is gone by then,
// so both values are copies.
struct PlatformAnswer {
  int status = 0;
  std::optional<std::string> location;
};

}  // namespace

Core::Task<std::string> redirect(Http::Context& ctx) {
  std::string target = "/watch?v=";
  // Form encoding keeps an id that holds "&" or "#" inside the value of "v": "a&b" becomes
  // "a%26b".
  Percent::append_form_encoded(target, ctx.request().path_param("id").value_or(""));
  const Web::QueryParams& query = ctx.request().query();
  // "/shorts/abc?t=5" goes to "/watch?v=abc&t=5"; without a query no "&" is left at the end.
  if (!query.empty()) target.append("&").append(query.to_string());
  co_return Http::redirect(ctx, target);
}

Core::Task<std::string> clip(Http::Context& ctx) {
  const std::optional<std::string_view> id = ctx.request().path_param("clip");
  if (!id) throw Http::Refusal(400, "A clip ID is required");

  const json::object answer = co_await YoutubeAPI::resolve_url(
      ctx.services().platform_client_pool(),
      std::string(Addresses::kPlatformWebOrigin) + "/clip/" + Percent::form_encode(*id));
  // Tested before the endpoint is looked for, so that a resolver's error is answered with 400 and
  // not with the 404 of an answer that names no video.
  if (answer.contains("error")) throw Http::Refusal(400, "Invalid clip ID");

  const json::object* watch = watch_endpoint(answer);
  const json::value* video_id = watch ? watch->if_contains("videoId") : nullptr;
  // A missing endpoint, a missing id and an id of another kind all end here, so `watch` is known
  // to be non-null below.
  if (!video_id || !video_id->is_string()) throw Http::Refusal(404, "The requested clip doesn't exist");

  // The request's own query, not a copy: the clip's bounds replace a "start" and "end" sent by the
  // client, and the target is then built from the changed query.
  Web::QueryParams& query = ctx.request().query();
  if (const json::value* params = watch->if_contains("params")) {
    if (!params->is_string()) throw std::invalid_argument("The clip's parameters are not text");
    const Videos::ClipParameters clip = Videos::Clip::parse_clip_parameters(params->get_string());
    query.set("start", Json::format_double(clip.start));
    query.set("end", Json::format_double(clip.end));
  }
  std::string target = "/watch?v=";
  Percent::append_form_encoded(target, video_id->get_string());
  target.append("&").append(query.to_string());
  co_return Http::redirect(ctx, target);
}

Core::Task<std::string> watch_ajax(Http::Context& ctx) {
  const std::string referer = get_referer(ctx, "/feed/subscriptions", true);
  const Web::QueryParams& query = ctx.request().query();
  const std::optional<std::string_view> redirect_given = query.get("redirect");
  const bool redirect_mode = !redirect_given || *redirect_given == "true";

  const User* user = Users::user_of(ctx);
  if (!user) {
    if (redirect_mode) co_return Http::redirect(ctx, referer);
    co_return Routing::error_json_helper(ctx, 403, "No such user");
  }
  // `id` is a view, so the query it was read from has to stay unchanged until the database call
  // below has finished.
  const std::optional<std::string_view> id = query.get("id");
  if (!id) {
    ctx.response().set_status(400);
    co_return std::string{};
  }

  // The token is taken from the form in the body, not from the address, so a bare link to this
  // path carries none.
  const Web::QueryParams form = Web::QueryParams::parse(ctx.request().body());
  // Arguments made before the co_await: g++ 12 destroys a conditional's temporary twice there.
  std::optional<std::string> token;
  if (const std::optional<std::string_view> given = form.get("csrf_token")) token.emplace(*given);
  std::string sid;
  if (const std::string* session = Users::found(Users::state_of(ctx).sid)) sid = *session;
  // A refused token is answered with a page where the request would be sent back, else in JSON.
  const auto refusal = [&ctx, redirect_mode](const std::exception& error) {
    if (redirect_mode) return Frontend::error_template_helper(ctx, 400, error);
    return Routing::error_json_helper(ctx, 400, error);
  };
  // Has to stay ahead of both database calls: a request whose token is refused ends here and
  // changes no watched list.
  co_await Http::or_halt(Pipeline::check_form_token(ctx, std::move(token), std::move(sid)), refusal);

  const std::string action(query.get("action").value_or(""));
  if (action == "mark_watched") {
    co_await Database::Users::mark_watched(ctx.services().database_pool(), *id, user->email);
  } else if (action == "mark_unwatched") {
    co_await Database::Users::mark_unwatched(ctx.services().database_pool(), *id, user->email);
  } else {
    // Answered as JSON in both modes, and reached only with an accepted token, because the action
    // is read after the check.
    co_return Routing::error_json_helper(ctx, 400, "Unsupported action " + action);
  }

  if (redirect_mode) co_return Http::redirect(ctx, referer);
  ctx.response().set_content_type("application/json");
  co_return std::string{"{}"};
}

Core::Task<std::string> watch_videos(Http::Context& ctx) {
  // The same resource: the query as the client wrote it, which the request parser has already
  // checked to be a valid request target.
  std::string target = "/watch_videos";
  const std::string_view query = ctx.request().query_string();
  if (!query.empty()) target.append("?").append(query);

  PlatformAnswer answer;
  // The lambda is a coroutine, and its captures live in the closure, not in its own frame. Held in
  // a named local, the closure outlives the co_await below; the captured `answer` and `target` do
  // too.
  YtBackend::YoutubeConnectionPool::Request exchange = [&](HttpClient::Client& client) -> Core::Task<void> {
    HttpClient::Request request;
    request.method = "GET";
    request.target = target;
    HttpClient::Response response = co_await client.exec(request);
    answer.status = response.status();
    const std::optional<std::string> location = response.headers().joined("Location");
    // Assigned even when absent, so that running the exchange again would leave nothing of an
    // earlier answer.
    answer.location = location;
    // The body is never read: the platform's page is not passed on, and leaving it unread
    // only costs the connection.
  };
  co_await ctx.services().platform_client_pool().client(exchange);

  // A "Location" is followed whatever the status was; the status counts only when there is none.
  if (answer.location) co_return Http::redirect(ctx, Frontend::WatchPage::local_target(*answer.location));
  // No list to go to: the platform has none for these videos (its page, or its 404), or failed.
  // The message page says so, never an empty one.
  const bool none = answer.status == 404 || (answer.status >= 200 && answer.status < 300);
  if (none) throw NotFoundException("The video platform has nothing at this address.");
  // This call has to end by throwing, as no co_return follows it.
  YtBackend::raise_platform_failure(
      PlatformFailureException(PlatformFailureException::Cause::BadAnswer,
                               "the video list answered " + std::to_string(answer.status) + " without a Location"));
}

}  // namespace Pavona::Routes::Watch
