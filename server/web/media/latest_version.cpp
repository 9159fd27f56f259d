/*
 * Picks one stream URL for a video and answers with a redirect to it. A companion takes the
 * request over before the query is validated; otherwise the query checks run before the video
 * lookup, so a refused request costs no lookup. The lookup's result yields two format lists,
 * searched progressive first, and the chosen format supplies the URL that the final step may
 * rewrite for this server.
 */
#include "server/web/media/latest_version.hpp"

#include "lib/json/error.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_id.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/media/companion_redirect.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <vector>

namespace Pavona::Routes::VideoPlayback {

namespace {

namespace json = boost::json;

constexpr std::string_view kDisabled = "Administrator has disabled this endpoint.";

// Both a missing and an unreadable itag give an empty result, so "itag=abc" selects the default
// format, while "itag=0" parses and is refused by the range check in latest_version.
std::optional<std::int32_t> itag_of(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  try {
    return to_int32(*text);
  } catch (const InvalidNumber&) {
    return std::nullopt;
  }
}

// A malformed entry raises instead of being skipped, so it fails the request when it stands before
// the match; find_itag never looks at entries after the match.
bool has_itag(const json::object& format, std::int32_t itag) {
  const json::value* value = format.if_contains("itag");
  if (!value) throw Json::MissingMember("itag");
  if (!value->is_int64()) throw Json::TypeError("itag", json::kind::int64, value->kind());
  return value->get_int64() == itag;
}

// The result points into `formats`, so it is valid only as long as that vector; the first match
// wins.
const json::object* find_itag(const std::vector<json::object>& formats, std::int32_t itag) {
  for (const json::object& format : formats)
    if (has_itag(format, itag)) return &format;
  return nullptr;
}

}  // namespace

Core::Task<std::string> latest_version(Http::Context& ctx) {
  Web::QueryParams& query = ctx.request().query();
  if (std::optional<std::string> target = Media::companion_redirect_target("/latest_version", query))
    co_return Http::redirect(ctx, *target);

  const std::optional<std::string_view> id = query.get("id");
  const std::optional<std::int32_t> itag = itag_of(query.get("itag"));
  if (!id || !Videos::is_video_id(*id)) throw Http::Refusal(400, "Invalid video ID");
  if (itag && (*itag < 1 || *itag > 999)) throw Http::Refusal(400, "Invalid itag");

  std::optional<std::string> region;
  if (const auto value = query.get("region")) region = std::string(*value);
  // Only the exact text "true" counts; "1" or "True" leaves the redirect on the format's own URL.
  const bool local = query.get("local") == std::optional<std::string_view>("true");
  std::optional<std::string> title;
  if (const auto value = query.get("title")) title = std::string(*value);

  if (title && CONFIG().disabled("downloads")) throw Http::Refusal(403, kDisabled);

  const Video video = co_await Videos::get_video(ctx.services().database_pool(), ctx.services().videos(),
                                                 std::string(*id), true, region);

  // Holds a copy, because `adaptive` below ends with its block and a pointer into it would dangle.
  std::optional<json::object> format;
  const std::vector<json::object> progressive = Videos::fmt_stream(video);
  if (!itag) {
    if (!progressive.empty()) format = progressive.back();
  } else if (const json::object* found = find_itag(progressive, *itag)) {
    format = *found;
  } else {
    const std::vector<json::object> adaptive = Videos::adaptive_fmts(video);
    if (const json::object* found_adaptive = find_itag(adaptive, *itag)) format = *found_adaptive;
  }

  const json::value* url_value = format ? format->if_contains("url") : nullptr;
  if (!url_value) {
    ctx.response().set_status(404);
    co_return std::string();
  }
  if (!url_value->is_string()) throw Json::TypeError("url", json::kind::string, url_value->kind());
  std::string url(url_value->get_string());

  if (local) {
    // Dropping scheme and host makes the client ask this server. The title is joined with "&",
    // which relies on the URL already having a query.
    url = Web::Url::parse(url).request_target();
    if (title) url += "&title=" + Percent::encode(*title, Percent::kUnreserved);
  }
  co_return Http::redirect(ctx, url);
}

}  // namespace Pavona::Routes::VideoPlayback
