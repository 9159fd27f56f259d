#pragma once
// A local-server address that shows one video (the watch page or the embed page), with the
// embed page address the player loads for it; and the application's one video-id rule.
#include "app/platform/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

struct VideoRoute {
  std::string id;
  // The address the route was recognised from, unchanged.
  Platform::Url source;
  // The local server's embed page of the video, with the start time and playlist items of
  // the source and "local=true&autoplay=1".
  Platform::Url embedURL;

  // The route of `url`: "/watch?v=<id>" or "/embed/<id>" on the local server's own origin
  // (LocalServiceManager::pavonaURL) with a valid id; nothing for any other address.
  static std::optional<VideoRoute> from(const Platform::Url& url);

  // The local watch page of a valid id ("http://127.0.0.1:38473/watch?v=<id>").
  static std::optional<Platform::Url> watchURL(std::string_view id);
  // The platform's public watch page of a valid id.
  static std::optional<Platform::Url> youtubeURL(std::string_view id);

  // Exactly 11 characters, each an ASCII letter, ASCII digit, "-" or "_".
  static bool isValidID(std::string_view text);

  // The value of the source's first item named "t" or "start"; nothing when there is none or
  // it has no value.
  std::optional<std::string> startTimeValue() const;

  bool operator==(const VideoRoute& other) const {
    return id == other.id && source.string() == other.source.string() && embedURL.string() == other.embedURL.string();
  }
};

// The local server's address, LocalServiceManager::pavonaURL, as a Url.
Platform::Url localServerURL();

}  // namespace Nimbrel
