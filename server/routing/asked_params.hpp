#pragma once
// The values each route hands on to the platform, checked where the request comes in: an id, a
// name, a continuation or a region the platform's own could never be is the client's mistake,
// refused with 400 before the route's action runs, so the platform is not asked anything for
// it. A page says "Invalid parameters." (translated), the JSON API the parameter's own message.
#include "server/routing/failure_answers.hpp"
#include "server/web/http/asked_values.hpp"

#include <span>
#include <string_view>

namespace Pavona::Http {
class Request;
}

namespace Pavona::Routing {

struct AskedParam {
  enum class Place { Path, Query };
  Place place;
  std::string_view name;
  Http::AskedShape shape;
  std::string_view message;  // the JSON API's refusal
};

struct AskedRoute {
  std::string_view method;
  std::string_view path;  // a pattern of the route table
  std::span<const AskedParam> params;
};

// Every route that hands values on to the platform, with those values.
std::span<const AskedRoute> asked_routes();

// The parameters the route `method` `path` hands on to the platform; none for a route that hands
// on none.
std::span<const AskedParam> asked_params(std::string_view method, std::string_view path);

// Throws Http::Refusal 400 for the first of `params` that the request carries and that does not
// fit its shape: the parameter's message for the JSON API, "Invalid parameters." for a page or a
// media route. A query parameter is read as its first value.
void check_asked(std::span<const AskedParam> params, Http::Request& request, RouteFamily family);

}  // namespace Pavona::Routing
