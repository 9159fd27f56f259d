#pragma once
// A framework server readied as the media tests run it: 127.0.0.1, a port of the system's
// choice, a filter that stores the preferences as the before-all filter does, and the route
// table under the process's configuration.
#include "server/config/config.hpp"
#include "server/http/context.hpp"
#include "server/http/server.hpp"
#include "server/routing/route_table.hpp"
#include "server/users/preferences.hpp"

namespace MediaTest {

inline void serve_route_table(Pavona::Http::Server& server) {
  server.settings().host_binding = "127.0.0.1";
  server.settings().port = 0;
  server.before_all("/*", [](Pavona::Http::Context& ctx) -> Pavona::Core::Task<void> {
    Pavona::Users::Preferences preferences;
    preferences.locale = "en-US";
    ctx.set("preferences", preferences);
    co_return;
  });
  Pavona::Routing::register_all(server, Pavona::CONFIG());
}

}  // namespace MediaTest
