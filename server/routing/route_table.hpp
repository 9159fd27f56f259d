#pragma once
// The server's route table: every method and path the server answers, as rows numbered in
// registration order. Rows 1 to 117 are the pages and the media routes, rows 118 to 174 the
// JSON API under "/api/v1". Rows 94, 168 and 169 (the user notification routes) exist only
// when `enable_user_notifications` is on.
//
// A row is registered only once its action exists; until then its path is answered as no
// route (404). The action of a row is bound in route_table.cpp (action_of).
#include "server/http/router.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace Pavona {

struct Config;

namespace Http {
class Server;
}

namespace Routing {

struct RouteRow {
  int number;
  std::string_view method;
  std::string_view path;
};

inline constexpr int kRouteCount = 174;
inline constexpr int kLastSiteRoute = 117;

// All rows, in registration order (row n at index n - 1).
std::span<const RouteRow> route_rows();

// Rows 94, 168 and 169.
bool notification_route(int number);

// The action of a row, or nothing when the row has none yet.
using ActionOf = std::function<std::optional<Http::RouteAction>(const RouteRow&)>;

// Registers rows `first` to `last` that `config` keeps and `action_of` gives an action for,
// in table order. Throws std::invalid_argument as Router::add does.
void register_rows(Http::Server& server, const Config& config, int first, int last,
                   const ActionOf& action_of);

// Registers rows 1 to 117 with their actions, then register_api_v1_routes.
void register_all(Http::Server& server, const Config& config);
// Registers rows 118 to 174 with their actions.
void register_api_v1_routes(Http::Server& server, const Config& config);

}  // namespace Routing
}  // namespace Pavona
