#pragma once
// Who may send a route's request. A browser attaches the session and PREFS cookies to whatever
// page makes it send a request, so a request that changes what the server keeps is accepted
// only from the server's own pages. Every route follows one rule of its row in the route table
// (route_table.hpp), checked before its action runs.
#include <string_view>

namespace Pavona::Http {
class Request;
}

namespace Pavona::Routing {

enum class SiteRule {
  // A request of an unsafe method (not GET, HEAD or OPTIONS) from a page of another site
  // (Web::is_cross_site) is refused; a safe one passes.
  ByMethod,
  // Every sender: the route changes nothing a visitor keeps, or proves its sender otherwise
  // (the feed hub's signature).
  AnySite,
  // A GET that changes something: only a browser following the server's own link
  // (Web::is_same_site_navigation).
  Navigation,
};

// The refusal's message, a key of the translation tables.
inline constexpr std::string_view kCrossSiteRefusal = "Cross-site request refused";

// Throws Http::Refusal 403 kCrossSiteRefusal when `rule` refuses the sender of `request`. A
// request that carries its own credentials ("Authorization", an API token) is no browser's
// ambient session and passes.
void check_sender(SiteRule rule, const Http::Request& request);

}  // namespace Pavona::Routing
