#pragma once
// A framework server readied as the media tests run it: 127.0.0.1, a port of the system's
// choice, a filter that stores the preferences as the before-all filter does (and, for a
// request with the field "X-Test-User", a signed-in user of that e-mail), and the route table
// under the process's configuration.
#include "server/base/config/config.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/server.hpp"
#include "server/web/routing/route_table.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/user.hpp"

#include <optional>
#include <string>

namespace MediaTest {

inline void serve_route_table(Pavona::Http::Server& server) {
  server.settings().host_binding = "127.0.0.1";
  server.settings().port = 0;
  server.before_all("/*", [](Pavona::Http::Context& ctx) -> Pavona::Core::Task<void> {
    Pavona::Users::Preferences preferences;
    preferences.locale = "en-US";
    preferences.quality.clear();  // progressive streams unless a request asks for DASH
    ctx.set("preferences", preferences);
    if (std::optional<std::string> email = ctx.request().headers().joined("X-Test-User")) {
      Pavona::User user;
      user.email = std::move(*email);
      ctx.set("user", std::move(user));
    }
    co_return;
  });
  Pavona::Routing::register_all(server, Pavona::CONFIG());
}

}  // namespace MediaTest
