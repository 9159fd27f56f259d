#pragma once
// Stream addresses: the local server's stream proxy address of a format turned into the
// direct address on the platform's media hosts, or into the address of the local companion
// relay; and the rule that tells an acceptable direct media address from any other.
//
// The media rule admits only https, the default port, no user part, the path "/videoplayback"
// and a host under the platform's media domain: whatever downloads from a direct address uses
// isAllowedGoogleVideoURL on each redirect too, so no redirect leaves those hosts.
#include "app/platform/url.hpp"
#include "app/routing/video_format.hpp"

#include <optional>
#include <string_view>

namespace Nimbrel::VideoStreamProxy {

// `host` (lower case expected) is the media domain or a name under it, made only of "a"-"z",
// "0"-"9", "-" and ".", with no empty label.
bool isAllowedGoogleVideoHost(std::string_view host);

// `url` is "https://<allowed host>/videoplayback" with any query: no user, password or port.
bool isAllowedGoogleVideoURL(std::string_view url);

// The direct address of a stream proxy address of the local server ("/videoplayback" or
// "/companion/videoplayback" with exactly one item "host" naming an allowed host): https on
// that host (lower-cased), path "/videoplayback", the other query pieces exactly as they were.
std::optional<Platform::Url> upstreamURL(const VideoFormat& format);

// The same stream on the local server's companion relay ("/companion/videoplayback", the
// query unchanged); nothing for an address that is not the local server's stream proxy.
std::optional<Platform::Url> localURL(const VideoFormat& format);

}  // namespace Nimbrel::VideoStreamProxy
