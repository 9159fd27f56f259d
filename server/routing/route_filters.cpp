/*
 * Fills the route lists that tell the handlers of the chain which requests concern them. An entry
 * means "skip" in an Exclude list and "act" in an Only list, so the same pattern has opposite
 * effects in `exception` and `api`.
 */
#include "server/routing/route_filters.hpp"

#include <string>
#include <vector>

namespace Pavona::Routing {

namespace {

void add_for_api_methods(Http::RouteList& list, const std::vector<std::string>& patterns) {
  for (std::string_view method : kApiMethods) list.add(method, patterns);
}

}  // namespace

RouteFilters RouteFilters::build() {
  RouteFilters filters;
  add_for_api_methods(filters.exception, {"/api/v1/*"});

  filters.compress.add(
      "GET", {"/videoplayback", "/videoplayback/*", "/vi/*", "/sb/*", "/ggpht/*", "/api/v1/auth/notifications"});
  filters.compress.add("POST", {"/api/v1/auth/notifications", "/data_control"});

  add_for_api_methods(filters.auth, {"/api/v1/auth/*"});
  add_for_api_methods(filters.api, {"/api/v1/*"});

  // Shared by both methods, so that GET and HEAD cannot come to cover different endpoints.
  const std::vector<std::string> abusable = {"/api/v1/videos/:id", "/api/v1/clips/:id", "/api/v1/transcripts/:id"};
  filters.disable_abusable_api.add("GET", abusable);
  filters.disable_abusable_api.add("HEAD", abusable);

  filters.deny_frame.add("GET", {"/embed/*"});
  return filters;
}

}  // namespace Pavona::Routing
