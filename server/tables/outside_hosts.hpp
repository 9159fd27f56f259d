#pragma once
// Hosts of outside services that the server talks to, named once. Tests never change these:
// they map the names to loopback fakes through name resolution and a test CA.
#include <string_view>

namespace Pavona::OutsideHosts {

// The feed-push hub at which channels' feeds are subscribed for update notices.
inline constexpr std::string_view kFeedHub = "pubsubhubbub.appspot.com";

// The video platform. Its web host answers the pages and the internal web API; the avatar
// host serves channel pictures; the image domain's subdomains ("i", "i9", ...) serve
// thumbnails and storyboards. Requests to the main domain and its subdomains carry the
// browser-like headers and cookies.
inline constexpr std::string_view kPlatformWebHost = "www.youtube.com";
inline constexpr std::string_view kPlatformWebOrigin = "https://www.youtube.com";
inline constexpr std::string_view kPlatformAvatarHost = "yt3.ggpht.com";
inline constexpr std::string_view kPlatformImageDomain = "ytimg.com";
inline constexpr std::string_view kPlatformMainDomain = "youtube.com";

// Base addresses of the forum whose comments the server shows and of the web archive.
inline constexpr std::string_view kCommentsSiteAddress = "https://www.reddit.com";
inline constexpr std::string_view kArchiveSiteAddress = "https://web.archive.org";

// The page linked from the error shown when the platform refuses a request. The .example
// address is a stand-in until the project's documentation is published.
inline constexpr std::string_view kPlatformErrorsDocsUrl =
    "https://docs.nimbrel.example/platform-errors/";

}  // namespace Pavona::OutsideHosts
