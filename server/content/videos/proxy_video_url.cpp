/*
 * Splits the stream URL, edits its query as a parsed list and puts only the path and query back
 * behind the public address, so the scheme and the original authority drop out of the result.
 */
#include "server/content/videos/proxy_video_url.hpp"

#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"

#include <stdexcept>

namespace Pavona::HttpServer::Utils {

std::string proxy_video_url(std::string_view url, std::optional<std::string_view> region,
                            std::string_view public_base) {
  Web::Url parsed = Web::Url::parse(url);
  if (!parsed.host || parsed.host->empty()) throw std::invalid_argument("Stream URL without a host");
  Web::QueryParams query = Web::QueryParams::parse(parsed.query.value_or(""));
  std::string host = *parsed.host;
  // A bracketed IPv6 literal is a host name without its brackets here.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Set before request_target() is taken, because the target is built from the path and the
  // updated query and no longer names the host anywhere else.
  query.set("host", std::move(host));
  if (region) query.set("region", std::string{*region});
  parsed.query = query.to_string();
  std::string target = parsed.request_target();
  if (public_base.empty()) return target;
  return std::string(public_base) + target;
}

}  // namespace Pavona::HttpServer::Utils
