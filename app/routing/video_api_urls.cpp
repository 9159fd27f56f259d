/*
 * Builds proxy addresses on the local server out of ids and addresses from the API, checking the
 * input before anything is returned. Thumbnails are composed from the id, channel images have
 * their path moved under a proxy prefix, and caption addresses are resolved and then checked.
 */
#include "app/routing/video_api_urls.hpp"

#include "app/routing/platform_hosts.hpp"
#include "app/routing/video_route.hpp"
#include "lib/percent/percent.hpp"

namespace Nimbrel::VideoAPI {

namespace {

// Decodes each segment before comparing, so "%2E%2E" is recognised as "..".
bool hasDotSegment(std::string_view percentEncodedPath) {
  while (!percentEncodedPath.empty()) {
    const std::size_t slash = percentEncodedPath.find('/');
    const std::string segment = Percent::decode(percentEncodedPath.substr(0, slash));
    if (segment == "." || segment == "..") return true;
    percentEncodedPath = slash == std::string_view::npos ? std::string_view() : percentEncodedPath.substr(slash + 1);
  }
  return false;
}

}  // namespace

std::optional<Platform::Url> thumbnailURL(std::string_view videoID) {
  if (!VideoRoute::isValidID(videoID)) return std::nullopt;
  return localServerURL().appendingPathComponent("vi").appendingPathComponent(videoID).appendingPathComponent(
      "mqdefault.jpg");
}

std::optional<Platform::Url> imageURL(const std::optional<std::string>& address) {
  if (!address || address->empty()) return std::nullopt;
  const std::string text = address->starts_with("//") ? "https:" + *address : *address;
  const std::optional<Platform::UrlComponents> image = Platform::UrlComponents::parse(text);
  if (!image) return std::nullopt;
  const std::optional<std::string> host = image->lowerHost();
  // An address without a host has an empty optional here, which differs from both names and is
  // refused.
  if (host != PlatformHosts::kChannelImageHost && host != PlatformHosts::kChannelImageAlternativeHost)
    return std::nullopt;
  if (hasDotSegment(image->percentEncodedPath)) return std::nullopt;
  Platform::UrlComponents proxied = localServerURL().components();
  // The path is checked and joined in its encoded form, so escapes reach the proxy as they were:
  // "/a%20b" becomes "/ggpht/a%20b".
  proxied.percentEncodedPath = "/ggpht" + image->percentEncodedPath;
  proxied.percentEncodedQuery = image->percentEncodedQuery;
  proxied.percentEncodedFragment.reset();
  return Platform::Url::from(proxied);
}

std::optional<Platform::Url> captionURL(std::string_view address, std::string_view videoID) {
  if (!VideoRoute::isValidID(videoID)) return std::nullopt;
  const Platform::UrlComponents base = localServerURL().components();
  // Resolving comes first so that the checks see the final address: a relative one takes the
  // server's origin, and an absolute one keeps its own and must match.
  const std::optional<Platform::UrlComponents> resolved = Platform::UrlComponents::resolve(address, base);
  if (!resolved || !resolved->sameOrigin(base)) return std::nullopt;
  // The whole path must match, which also refuses the captions of another video.
  if (resolved->path() != "/api/v1/captions/" + std::string(videoID)) return std::nullopt;
  const std::optional<std::string> label =
      Platform::firstQueryValue(resolved->queryItems().value_or(std::vector<Platform::QueryItem>{}), "label");
  if (!label || label->empty()) return std::nullopt;
  // The full query is kept, not just the label.
  return Platform::Url::from(*resolved);
}

}  // namespace Nimbrel::VideoAPI
