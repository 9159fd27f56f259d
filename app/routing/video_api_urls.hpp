#pragma once
// Addresses on the local server's proxies for what the JSON API names: thumbnails, channel
// images and caption tracks.
#include "app/platform/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::VideoAPI {

// The medium-quality thumbnail of a valid video id on the thumbnail proxy
// ("/vi/<id>/mqdefault.jpg"); nothing for an invalid id.
std::optional<Platform::Url> thumbnailURL(std::string_view videoID);

// A channel image address of the API ("https://yt3.ggpht.com/...", or protocol-relative) on
// the image proxy: "/ggpht" followed by the image's path, with its query. Nothing for an
// empty or unreadable text, another host, a relative address, or a path with "." or ".."
// segments (which the proxy path must not climb out of).
std::optional<Platform::Url> imageURL(const std::optional<std::string>& address);

// A caption address of the API (usually server-relative) resolved against the local server:
// it must be "/api/v1/captions/<videoID>" on the server's origin with a non-empty "label";
// nothing otherwise or for an invalid video id.
std::optional<Platform::Url> captionURL(std::string_view address, std::string_view videoID);

}  // namespace Nimbrel::VideoAPI
