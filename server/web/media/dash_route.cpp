/*
 * Answers a DASH manifest request by one of three ways, tried in order: a redirect to a companion,
 * the platform's own manifest for a video that has one, or an MPD written here from the video's
 * stream lists. The redirect is settled before the video lookup, so a redirected request costs no
 * lookup. With "local=true" the stream URLs are led through the playback proxy, by rewriting text
 * in the second way and by changing the JSON before writing in the third.
 */
#include "server/web/media/dash_route.hpp"

#include "lib/json/error.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/proxy_video_url.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/media/companion_redirect.hpp"
#include "server/web/media/dash_manifest.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <vector>

namespace Pavona::Routes::API::Manifest {

namespace {

namespace json = boost::json;

// Nothing is returned when a level is missing or of another kind, and the route then writes the
// manifest itself instead of failing.
std::optional<std::string> live_manifest_url(const Video& video) {
  const json::value* data = video.info.if_contains("streamingData");
  if (!data || !data->is_object()) return std::nullopt;
  const json::value* url = data->get_object().if_contains("dashManifestUrl");
  if (!url || !url->is_string()) return std::nullopt;
  return std::string(url->get_string());
}

// The platform's manifest in its latest version: the query grows "&mpd_version=5", a URL
// without a query gets it as path segments.
std::string versioned_target(std::string_view manifest_url) {
  Web::Url url = Web::Url::parse(manifest_url);
  // The appended text starts with "&", so it needs an earlier parameter before it; a query that is
  // present but empty therefore takes the path form too.
  if (url.query && !url.query->empty()) {
    *url.query += "&mpd_version=5";
  } else {
    url.path += "/mpd_version/5";
  }
  return url.request_target();
}

// Every stream's "url" turned into the playback proxy's; a stream without one fails.
void proxy_urls(std::vector<json::object>& streams, std::string_view public_base) {
  for (json::object& stream : streams) {
    const json::value* url = stream.if_contains("url");
    if (!url) throw Json::MissingMember("url");
    if (!url->is_string()) throw Json::TypeError("url", json::kind::string, url->kind());
    // The key is known to exist here, so the assignment replaces its value and adds no member.
    stream["url"] = HttpServer::Utils::proxy_video_url(url->get_string(), std::nullopt, public_base);
  }
}

}  // namespace

Core::Task<std::string> get_dash_video_id(Http::Context& ctx) {
  Http::Response& response = ctx.response();
  // Set before anything can return, so that redirects and error answers carry these headers too.
  response.set_header("Access-Control-Allow-Origin", "*");
  response.set_content_type("application/dash+xml");

  Web::QueryParams& query = ctx.request().query();
  const bool local = query.get("local") == std::optional<std::string_view>("true");
  const std::string id(ctx.request().path_param("id").value_or(""));
  std::optional<std::string> region;
  if (const auto value = query.get("region")) region = std::string(*value);

  // The id is encoded again because the path parameter may hold a "/" or "?" that would otherwise
  // change the companion's route.
  const std::string path = "/api/manifest/dash/id/" + Percent::encode(id, Percent::kUnreserved);
  if (std::optional<std::string> target = Media::companion_redirect_target(path, query))
    co_return Http::redirect(ctx, *target);

  const bool unique_res = query.contains("unique_res");

  Video video;
  // 0 means the lookup succeeded. The catch blocks only record a status, and the answer is made in
  // one place below.
  int failure = 0;
  try {
    video = co_await Videos::get_video(ctx.services().database_pool(), ctx.services().videos(), id, true, region);
  } catch (const NotFoundException&) {
    failure = 404;
  } catch (const std::exception&) {
    failure = 403;
  }
  if (failure) {
    response.set_status(failure);
    co_return std::string();
  }

  if (const std::optional<std::string> manifest_url = live_manifest_url(video)) {
    const YoutubeAPI::Page page =
        co_await YoutubeAPI::get_page(ctx.services().platform_client_pool(), versioned_target(*manifest_url));
    if (page.status != 200) {
      response.set_status(page.status);
      co_return std::string();
    }
    if (!local) co_return page.body;
    // The rewriting finishes before this statement returns, so the lambda may hold `ctx` by
    // reference.
    co_return Media::rewrite_base_urls(page.body, [&ctx](std::string_view url) {
      return HttpServer::Utils::proxy_video_url(url, std::nullopt, ctx.services().public_base_url);
    });
  }

  Media::DashStreams streams;
  streams.audio = Videos::audio_streams(video);
  streams.video = Videos::video_streams(video);
  streams.length_seconds = Videos::length_seconds(video);
  if (local) {
    // Runs over whole lists, including streams the writer will leave out, so a WebM stream without
    // a "url" fails the request here.
    proxy_urls(streams.audio, ctx.services().public_base_url);
    proxy_urls(streams.video, ctx.services().public_base_url);
  }
  streams.unique_res = unique_res;
  co_return Media::write_dash_manifest(streams);
}

}  // namespace Pavona::Routes::API::Manifest
