/*
 * Turns a route's rule into a verdict on the request's method and headers: a predicate decides and
 * check_sender throws on a yes, so nothing is kept between two requests.
 */
#include "server/routing/site_rule.hpp"

#include "server/base/web/request_site.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/http/request.hpp"

namespace Pavona::Routing {

namespace {

bool changing_method(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

bool refused(SiteRule rule, const Http::Request& request) {
  const Web::Headers& headers = request.headers();
  if (headers.get("Authorization")) return false;
  switch (rule) {
    case SiteRule::ByMethod: return changing_method(request.method()) && Web::is_cross_site(headers);
    case SiteRule::AnySite: return false;
    case SiteRule::Navigation: return !Web::is_same_site_navigation(headers);
  }
  // Reached only by a value outside the enumerators, which is refused rather than let through.
  return true;
}

}  // namespace

void check_sender(SiteRule rule, const Http::Request& request) {
  if (refused(rule, request)) throw Http::Refusal(403, kCrossSiteRefusal);
}

}  // namespace Pavona::Routing
