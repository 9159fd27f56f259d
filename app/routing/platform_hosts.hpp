#pragma once
// Every host outside the application that its link and address rules name, in one place.
// Comparisons are made on lower-cased host names.
#include <string_view>

namespace Nimbrel::PlatformHosts {

// The platform's web hosts whose links lead to a page of the local server.
inline constexpr std::string_view kMainDomain = "youtube.com";
inline constexpr std::string_view kWebHost = "www.youtube.com";
inline constexpr std::string_view kMobileHost = "m.youtube.com";
inline constexpr std::string_view kMusicHost = "music.youtube.com";
inline constexpr std::string_view kShortLinkDomain = "youtu.be";
inline constexpr std::string_view kShortLinkWebHost = "www.youtu.be";
inline constexpr std::string_view kEmbedDomain = "youtube-nocookie.com";
inline constexpr std::string_view kEmbedWebHost = "www.youtube-nocookie.com";
// The publisher's own short links to videos: a stand-in until the project runs one.
inline constexpr std::string_view kPublisherShortLinkDomain = "link.nimbrel.example";
inline constexpr std::string_view kPublisherShortLinkWebHost = "www.link.nimbrel.example";

// The domain under which the platform's media hosts serve streams ("rr1---sn-....").
inline constexpr std::string_view kMediaDomain = "googlevideo.com";

// The two hosts of channel pictures and banners that the local server's image proxy relays.
inline constexpr std::string_view kChannelImageHost = "yt3.ggpht.com";
inline constexpr std::string_view kChannelImageAlternativeHost = "yt3.googleusercontent.com";

// The platform's public watch page, for links the user copies out of the application.
inline constexpr std::string_view kPublicWatchOrigin = "https://www.youtube.com";

}  // namespace Nimbrel::PlatformHosts
