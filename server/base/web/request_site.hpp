#pragma once
// Whether a browser sent a request from a page of another site. A browser attaches the
// session cookie whatever page makes it send a form, so a request that changes an account's
// data on the strength of that cookie is accepted only from the server's own pages.
#include "server/base/web/headers.hpp"

namespace Pavona::Web {

// True when "Sec-Fetch-Site" is sent and is neither "same-origin" nor "none" (typed in or
// bookmarked); without it, when an "Origin" is sent that is not an http or https origin whose
// authority equals the request's "Host" or "X-Forwarded-Host" (letter case aside; "null" counts
// as foreign); without either, when a "Referer" is sent that is not an http or https address on
// that host. A request that sends none of them (no browser) is not cross-site.
bool is_cross_site(const Headers& headers);

// Whether a browser followed a link or sent a form of the server's own pages: "Sec-Fetch-Site"
// is "same-origin", or, from a browser that does not send it, the "Referer" is an http or https
// address whose authority equals the request's "Host" or "X-Forwarded-Host". Stricter than
// !is_cross_site: an image or a typed-in address, which send neither header that proves it,
// does not count. For a GET that changes something.
bool is_same_site_navigation(const Headers& headers);

// Whether the request is the user's own visit to a page: a document the browser loads because
// the user typed or bookmarked it ("Sec-Fetch-Site" "none") or followed the server's own page
// ("same-origin"), never an image, script or frame another site asks for ("Sec-Fetch-Dest",
// when sent, is "document"). From a browser that sends no "Sec-Fetch-Site", a "Referer" of
// another site counts as another site's request. For a GET that records what the user did.
bool is_own_visit(const Headers& headers);

}  // namespace Pavona::Web
