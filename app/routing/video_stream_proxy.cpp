/*
 * Turns a format's proxy address on the local server into one of two other addresses. upstreamURL
 * and localURL both start from proxyAddress, which lets through only the local server's origin
 * with one of two paths, so other addresses end there as nothing. upstreamURL then takes its
 * target host from the query, checks it and builds a fresh address around it, while localURL just
 * swaps the path. The finished direct address must also pass isAllowedGoogleVideoURL before it is
 * returned. No state is kept between calls.
 */
#include "app/routing/video_stream_proxy.hpp"

#include "app/platform/ascii.hpp"
#include "app/routing/platform_hosts.hpp"
#include "app/routing/video_route.hpp"
#include "lib/percent/percent.hpp"

#include <algorithm>
#include <vector>

namespace Nimbrel::VideoStreamProxy {

namespace {

using Platform::UrlComponents;

// The parts of a format's address when it is the local server's stream proxy.
std::optional<UrlComponents> proxyAddress(const VideoFormat& format) {
  std::optional<UrlComponents> parts = UrlComponents::parse(format.url);
  if (!parts || !parts->sameOrigin(localServerURL().components())) return std::nullopt;
  const std::string path = parts->path();
  if (path != "/videoplayback" && path != "/companion/videoplayback") return std::nullopt;
  return parts;
}

}  // namespace

bool isAllowedGoogleVideoHost(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  if (host.find("..") != std::string_view::npos) return false;
  // Upper case fails here, so callers lower the host first. Characters such as ":", "/", "@" and
  // "%" fail too, which matters because upstreamURL places this text in an address.
  if (!std::all_of(host.begin(), host.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }))
    return false;
  // The character before the suffix must be a dot: for a domain D, "a.D" passes and "aD" does not.
  const std::string_view domain = PlatformHosts::kMediaDomain;
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

bool isAllowedGoogleVideoURL(std::string_view url) {
  const std::optional<UrlComponents> parts = UrlComponents::parse(url);
  if (!parts || parts->lowerScheme() != "https") return false;
  if (parts->user || parts->password || parts->port) return false;
  if (parts->percentEncodedPath != "/videoplayback") return false;
  const std::optional<std::string> host = parts->lowerHost();
  return host && isAllowedGoogleVideoHost(*host);
}

std::optional<Platform::Url> upstreamURL(const VideoFormat& format) {
  std::optional<UrlComponents> parts = proxyAddress(format);
  if (!parts) return std::nullopt;
  const std::vector<Platform::QueryItem> items = parts->queryItems().value_or(std::vector<Platform::QueryItem>{});
  std::size_t hostItems = 0;
  std::optional<std::string> named;
  for (const Platform::QueryItem& item : items) {
    if (item.name != "host") continue;
    ++hostItems;
    named = item.value;
  }
  // Two host items are refused rather than one being picked, and an item without a value leaves
  // `named` empty.
  if (hostItems != 1 || !named) return std::nullopt;
  const std::string host = Platform::asciiLowercased(*named);
  if (!isAllowedGoogleVideoHost(host)) return std::nullopt;

  // The pieces of the query are kept as they were written, but for the host item.
  std::string query;
  // Held in a variable of its own because `rest` and each `piece` are views into it.
  const std::string original = parts->percentEncodedQuery.value_or("");
  std::string_view rest = original;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // The name is decoded before comparing, so "h%6Fst=x" is dropped like "host=x". Empty pieces
    // go as well: "host=x&&id=5&s=a%2Fb" becomes "id=5&s=a%2Fb".
    if (piece.empty() || Percent::decode(piece.substr(0, piece.find('='))) == "host") continue;
    if (!query.empty()) query += '&';
    query += piece;
  }
  UrlComponents direct;
  direct.scheme = "https";
  direct.host = host;
  direct.percentEncodedPath = "/videoplayback";
  if (!query.empty()) direct.percentEncodedQuery = query;
  const std::string text = direct.string();
  if (!isAllowedGoogleVideoURL(text)) return std::nullopt;
  return Platform::Url::parse(text);
}

std::optional<Platform::Url> localURL(const VideoFormat& format) {
  std::optional<UrlComponents> parts = proxyAddress(format);
  if (!parts) return std::nullopt;
  parts->percentEncodedPath = "/companion/videoplayback";
  return Platform::Url::from(*parts);
}

}  // namespace Nimbrel::VideoStreamProxy
