#pragma once
// Which requests each route-filtered handler of the chain acts on. Built once at start-up,
// read-only afterwards; each handler asks its own list with applies(method, path).
#include <array>
#include <string_view>

#include "server/web/http/route_list.hpp"

namespace Pavona::Routing {

// The methods of the whole-API entries, in this order.
inline constexpr std::array<std::string_view, 7> kApiMethods = {"GET",    "POST",  "PUT",    "HEAD",
                                                                "DELETE", "PATCH", "OPTIONS"};

struct RouteFilters {
  // The framework's exception handler writes no error page for these (lower-case methods):
  // "/api/v1/*".
  Http::RouteList exception{Http::RouteList::Kind::Exclude, Http::RouteList::MethodMatch::LowerCase};
  // FilteredCompressHandler leaves media streams, image proxies, the notification stream and
  // the data-control upload uncompressed (lower-case methods).
  Http::RouteList compress{Http::RouteList::Kind::Exclude, Http::RouteList::MethodMatch::LowerCase};
  // AuthHandler authenticates only "/api/v1/auth/*".
  Http::RouteList auth{Http::RouteList::Kind::Only, Http::RouteList::MethodMatch::Exact};
  // APIHandler allows every origin only on "/api/v1/*".
  Http::RouteList api{Http::RouteList::Kind::Only, Http::RouteList::MethodMatch::Exact};
  // DisableAbusableAPIHandler applies its switch only to GET and HEAD of the video, clip and
  // transcript endpoints.
  Http::RouteList disable_abusable_api{Http::RouteList::Kind::Only, Http::RouteList::MethodMatch::Exact};
  // DenyFrame lets only GET of the embed pages be framed.
  Http::RouteList deny_frame{Http::RouteList::Kind::Exclude, Http::RouteList::MethodMatch::Exact};

  // The six lists with their entries, filled in this order.
  static RouteFilters build();
};

}  // namespace Pavona::Routing
