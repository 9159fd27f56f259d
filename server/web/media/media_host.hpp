#pragma once
// Which hosts the media proxies may ask. A media host is a name under the platform's media
// domain (at least one label before it) or exactly the platform's alternative media host,
// written as a bare lower-case host name: letters, digits and "-" in labels that are not
// empty, no port, user information, path, query, fragment or trailing dot. The whole text must
// be such a name; a name that merely contains one is refused.
#include <string>
#include <string_view>

namespace Pavona::Web {
struct Url;
}

namespace Pavona::Helpers {

bool is_media_host(std::string_view host);

// Whether a redirect target may be followed: an absolute https URL whose host is a media host,
// with no user information and no port.
bool is_media_location(const Web::Url& location);

// "r" + mirror number + "---" + mirror + "." + the media domain: a media host of the platform's
// mirror naming (it may still fail is_media_host when the parts hold other characters).
std::string mirror_host(std::string_view fvip, std::string_view mirror);

}  // namespace Pavona::Helpers
