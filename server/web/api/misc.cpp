/*
 * Answers two JSON requests, one about a link and one about this server. A link goes from the
 * query through the platform's resolver into a ResolvedUrl, which is written as JSON only if its
 * page is known. The statistics answer first stores a fresh playback ratio in the shared
 * statistics, so that the document serialised right after it holds the new value.
 */
#include "server/web/api/misc.hpp"

#include "lib/json/lookup.hpp"
#include "server/base/config/config.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/api/resolved_url.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <utility>

namespace Pavona::Routes::API::V1::Misc {

void update_playback_ratio(Statistics::InstanceStatistics& statistics) {
  const boost::json::value* playback = statistics.document().if_contains("playback");
  if (!playback || Json::as_object(*playback).empty()) return;
  // A copy to edit, because the document is only read through a const pointer; store() below puts
  // the edited tracker back.
  boost::json::object tracker = playback->get_object();
  const double total = Json::as_double(Json::at(*playback, "totalRequests"));
  const double successful = Json::as_double(Json::at(*playback, "successfulRequests"));
  // Keeps 0 / 0, which is NaN and has no JSON form, out of the document. Otherwise 2 of 3 gives
  // 66.67, rounded to 67 and stored as 0.67, and 1 of 8 gives 12.5, rounded to the even 12 and
  // stored as 0.12.
  if (total == 0) {
    tracker["ratio"] = 1;
  } else {
    // nearbyint rounds in the default mode, to nearest with halves to even.
    tracker["ratio"] = std::nearbyint(successful / total * 100) / 100;
  }
  statistics.store("playback", std::move(tracker));
}

namespace {

Core::Task<ResolvedUrl> resolved_url(YtBackend::YoutubeConnectionPool& platform, std::string url) {
  const boost::json::object answer = co_await YoutubeAPI::resolve_url(platform, std::move(url));
  co_return read_resolved_url(answer);
}

}  // namespace

Core::Task<std::string> resolve_url(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  std::optional<std::string> url = query_text(ctx, "url");
  if (!url) throw Http::Refusal(400, "Missing URL to resolve");

  const ResolvedUrl resolved = co_await resolved_url(ctx.services().platform_client_pool(), std::move(*url));
  // This can only be told from the resolver's answer, so the check follows the await.
  if (unknown_page(resolved)) throw Http::Refusal(400, "Unknown url");
  co_return resolved_url_json(resolved);
}

Core::Task<std::string> stats(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  // Returns before the instance statistics are touched, so no ratio is computed while they are
  // off.
  if (!CONFIG().statistics_enabled) co_return "{\"software\":" + Statistics::SoftwareInfo::of_build().to_json() + "}";
  Statistics::InstanceStatistics& statistics = ctx.services().instance_statistics();
  update_playback_ratio(statistics);
  co_return statistics.to_json();
}

}  // namespace Pavona::Routes::API::V1::Misc
