/*
 * Answers a playback request by finding a media host that responds and then relaying its stream.
 * The query yields the host, the fallback mirrors and the region; HEAD probes then settle the
 * origin and url, following redirects and switching mirrors as they go. What the probes settle is
 * gathered in a PlaybackPlan and handed, with the open client, to relay_segment or relay_chunks.
 * Host checks come before the connection they guard, and on the refusal and error paths after
 * probing the client is closed before the answer is given.
 */
#include "server/web/media/video_playback.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/base/statistics/playback_statistic.hpp"
#include "server/base/web/url.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/videos/proxy_video_url.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/media/media_host.hpp"
#include "server/web/media/playback_stream.hpp"
#include "server/web/media/proxy_file.hpp"
#include "server/web/media/proxy_headers.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Routes::VideoPlayback {

namespace {

using Core::Task;

constexpr std::string_view kInvalidHost = "Invalid \"host\" parameter.";
constexpr std::string_view kMissingHost = "Missing \"host\" parameter, and no \"mn\" to make one from.";
constexpr std::string_view kDisabled = "Administrator has disabled this endpoint.";
constexpr std::string_view kDefaultMirrorNumber = "3";
constexpr std::string_view kProbeRange = "0-640";

// Empty items are kept: "a,,b" gives "a", "" and "b", while an empty list gives no items at all.
std::vector<std::string> split_mirrors(std::string_view list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  while (true) {
    const std::size_t comma = list.find(',');
    out.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::string answer_status(Http::Context& ctx, int status) {
  ctx.response().set_content_type("text/plain");
  ctx.response().set_status(status);
  return {};
}

// The redirect target of a probe answer, as the url of the next attempt.
std::string retarget(const Web::Url& location, const std::optional<std::string>& region) {
  // With region "US", a target "/videoplayback?id=1" on host h becomes
  // "/videoplayback?id=1&host=h&region=US". The location must have a host, since it is
  // dereferenced unchecked here; the probe loop calls this after is_media_location has accepted
  // the location.
  std::string url = location.request_target();
  // A target without a query must not put the host item into its path.
  url += location.query ? "&host=" : "?host=";
  url += *location.host;
  if (region) url.append("&region=").append(Percent::form_encode(*region));
  return url;
}

struct ProbeOutcome {
  std::optional<int> status;    // of the last answer; none when no attempt was answered
  bool timed_out = false;       // the last attempt ran out of time
  bool refused_mirror = false;  // the mirror to fall back on is no media host
};

}  // namespace

Task<std::string> get_video_playback(Http::Context& ctx) {
  Users::preferences_of(ctx);
  Http::Request& request = ctx.request();
  Http::Response& response = ctx.response();

  // Host and region are taken out of this local object before the upstream url is built from it,
  // so the first probe carries neither; retarget adds them again after a redirect.
  Web::QueryParams query = request.query();
  std::string fvip{query.get("fvip").value_or(kDefaultMirrorNumber)};
  std::vector<std::string> mirrors = split_mirrors(query.get("mn").value_or(""));
  std::optional<std::string> region;
  if (query.contains("region")) region = query.remove("region");
  std::string host;
  if (auto given = query.get("host"); given && !given->empty()) {
    host = *query.remove("host");
  } else {
    if (mirrors.empty()) throw Http::Refusal(400, kMissingHost);
    // Names are used from the back: with "mn=a,b" the first host is built from b, and a stays as
    // the fallback for a name that does not resolve.
    host = Helpers::mirror_host(fvip, mirrors.back());
    mirrors.pop_back();
  }
  if (!Helpers::is_media_host(host)) throw Http::Refusal(400, kInvalidHost);

  std::string origin = "https://" + host;
  std::string url = "/videoplayback?" + query.to_string();

  Media::PlaybackPlan plan;
  Helpers::copy_forwarded_headers(request.headers(), plan.upstream_headers);
  // Without a coding of the client's the HTTP client would ask for gzip itself, and a body
  // coded on its request would reach a client that never asked for a coding.
  if (!plan.upstream_headers.contains("accept-encoding")) plan.upstream_headers.set("accept-encoding", "identity");
  plan.client_range = request.headers().joined("Range");
  if (plan.client_range) {
    plan.range = Media::parse_client_range(*plan.client_range);
    if (!plan.range) co_return Media::refuse_range(ctx);
  } else if (!query.contains("sq")) {
    std::string probe_range{query.get("range").value_or(kProbeRange)};
    // The parse only validates here. The text itself goes into the probe's header, so the default
    // becomes "bytes=0-640", the first 641 bytes.
    if (!Media::parse_client_range(probe_range)) co_return Media::refuse_range(ctx);
    plan.upstream_headers.set("range", "bytes=" + probe_range);
  }

  std::unique_ptr<HttpClient::Client> client = co_await Media::open_media_client(origin);
  ProbeOutcome probe;
  // An attempt ends the loop when its answer has no Location. A timeout or another error repeats
  // the same url on the same client, a redirect changes the url and perhaps the client, and an
  // unresolved name changes the host but keeps the url. If the last attempt is also redirected,
  // its 3xx status passes the check below and the relay starts from the new target.
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    bool unresolved = false;
    std::optional<Web::Url> location;
    try {
      HttpClient::Request head = Media::upstream_request("HEAD", url, plan.upstream_headers);
      HttpClient::Response answer = co_await client->exec(head);
      probe.status = answer.status();
      probe.timed_out = false;
      if (auto value = answer.headers().get("Location")) location = Web::Url::split(*value);
      if (!location) break;
    } catch (const HttpClient::ResolveError&) {
      unresolved = true;
    } catch (const HttpClient::TimeoutError&) {
      probe.timed_out = true;
      continue;
    } catch (const std::exception&) {
      probe.timed_out = false;
      continue;
    }
    std::string next_origin;
    if (location) {
      if (!Helpers::is_media_location(*location)) {
        // Never followed outside the media hosts: the upstream is answered for as broken.
        probe.status = 502;
        break;
      }
      // Copying the upstream's headers later cannot replace this value, because
      // copy_response_headers withholds names that start with "access-control-".
      response.set_header("Access-Control-Allow-Origin", "*");
      next_origin = location->scheme + "://" + *location->host;
      url = retarget(*location, region);
      // On the same origin the open client is kept and only the url differs.
      if (next_origin == origin) continue;
    } else if (unresolved) {
      std::string mirror;
      if (!mirrors.empty()) {
        mirror = std::move(mirrors.back());
        mirrors.pop_back();
      }
      // The client's fvip shapes just the first host; fallback mirrors are built with the default
      // number. Once the names run out, mirror is empty and the host check below decides.
      fvip = kDefaultMirrorNumber;
      host = Helpers::mirror_host(fvip, mirror);
      if (!Helpers::is_media_host(host)) {
        probe.refused_mirror = true;
        break;
      }
      next_origin = "https://" + host;
    }
    origin = std::move(next_origin);
    client->close();
    try {
      client = co_await Media::open_media_client(origin);
    } catch (const std::exception&) {
      // Dropping the status keeps an earlier redirect, say a 302, from passing as success. The
      // client variable still holds the closed client, as the assignment never took place, so the
      // close() below has an object to act on.
      probe.status.reset();
      break;
    }
  }
  // Without a client Range, this header was set for the probe alone and must not travel on in the
  // plan.
  if (!plan.client_range) plan.upstream_headers.remove("range");

  if (probe.refused_mirror) {
    client->close();
    throw Http::Refusal(400, kInvalidHost);
  }
  Helpers::count_playback(ctx.services().instance_statistics(), "totalRequests");
  // A 403 from the upstream is passed on as 403. With no status, the result is 504 if the last
  // attempt timed out and 502 otherwise.
  if (!probe.status || *probe.status >= 400) {
    client->close();
    co_return answer_status(ctx, probe.status ? *probe.status : probe.timed_out ? 504 : 502);
  }
  Helpers::count_playback(ctx.services().instance_statistics(), "successfulRequests");

  plan.origin = std::move(origin);
  plan.url = std::move(url);
  plan.region = std::move(region);
  if (auto title = query.get("title")) plan.title = std::string{*title};

  // The test looks at the final url, after redirects, not at the client's query.
  if (plan.url.find("&file=seg.ts") != std::string::npos) {
    if (CONFIG().disabled("livestreams")) {
      client->close();
      throw Http::Refusal(403, kDisabled);
    }
    co_await Media::relay_segment(ctx, plan, std::move(client));
    co_return std::string{};
  }
  // A title marks the request as a download, so the "downloads" switch applies only with one,
  // while "dash" stops everything that gets this far. Both statistics have been counted by then.
  if ((plan.title && CONFIG().disabled("downloads")) || CONFIG().disabled("dash")) {
    client->close();
    throw Http::Refusal(403, kDisabled);
  }
  co_await Media::relay_chunks(ctx, plan, std::move(client));
  co_return std::string{};
}

}  // namespace Pavona::Routes::VideoPlayback
