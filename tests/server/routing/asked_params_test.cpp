#include "server/routing/asked_params.hpp"

#include "server/routing/route_table.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/http/request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Pavona::Routing::AskedParam;
using Pavona::Routing::RouteFamily;

// The ":name" parameters of a route pattern.
std::set<std::string> path_names(std::string_view pattern) {
  std::set<std::string> names;
  for (std::size_t at = pattern.find(':'); at != std::string_view::npos; at = pattern.find(':', at)) {
    const std::size_t end = pattern.find('/', at);
    names.emplace(pattern.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
    at = end;
  }
  return names;
}

// Path parameters that always name something of the platform's: a route that takes one hands it
// on, so its shape is checked before the action runs.
constexpr std::string_view kPlatformNames[] = {"ucid", "plid", "rdid", "user", "hashtag", "clip"};

// Routes that take one and ask the platform nothing with it, or check it themselves.
const std::set<std::pair<std::string_view, std::string_view>> kUnchecked = {
    // The signed-in user's own lists, in the database only.
    {"DELETE", "/api/v1/auth/subscriptions/:ucid"},
    {"PATCH", "/api/v1/auth/playlists/:plid"},
    {"DELETE", "/api/v1/auth/playlists/:plid"},
    {"POST", "/api/v1/auth/playlists/:plid/videos"},
    {"DELETE", "/api/v1/auth/playlists/:plid/videos/:index"},
    // The feeds answer every refusal as a feed document of their own.
    {"GET", "/feed/channel/:ucid"},
    {"GET", "/feed/playlist/:plid"},
};

TEST(AskedParams, EveryRouteThatTakesAPlatformIdChecksIt) {
  for (const Pavona::Routing::RouteRow& row : Pavona::Routing::route_rows()) {
    if (kUnchecked.contains({row.method, row.path})) continue;
    const std::span<const AskedParam> asked = Pavona::Routing::asked_params(row.method, row.path);
    for (const std::string& name : path_names(row.path)) {
      if (std::find(std::begin(kPlatformNames), std::end(kPlatformNames), name) == std::end(kPlatformNames)) continue;
      const bool checked = std::any_of(asked.begin(), asked.end(), [&name](const AskedParam& param) {
        return param.place == AskedParam::Place::Path && param.name == name;
      });
      EXPECT_TRUE(checked) << row.method << " " << row.path << " hands \":" << name << "\" on unchecked";
    }
  }
}

TEST(AskedParams, NameRoutesOfTheTableAndTheirOwnParameters) {
  for (const Pavona::Routing::RouteRow& row : Pavona::Routing::route_rows()) {
    const std::set<std::string> names = path_names(row.path);
    for (const AskedParam& param : Pavona::Routing::asked_params(row.method, row.path)) {
      if (param.place == AskedParam::Place::Path) {
        EXPECT_TRUE(names.contains(std::string(param.name))) << row.path << " has no \":" << param.name << "\"";
      }
      EXPECT_FALSE(param.message.empty()) << row.path;
    }
  }
  // Every route the check knows is a row of the table: none is named with a typing error.
  for (const Pavona::Routing::AskedRoute& route : Pavona::Routing::asked_routes()) {
    const std::span<const Pavona::Routing::RouteRow> rows = Pavona::Routing::route_rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [&route](const auto& row) { return row.method == route.method && row.path == route.path; }))
        << route.method << " " << route.path;
  }
}

// The answer's words follow the route's family: the page's translated message, the parameter's
// own for the JSON API.
TEST(AskedParams, ARefusalSpeaksAsTheRoutesFamily) {
  const std::span<const AskedParam> asked = Pavona::Routing::asked_params("GET", "/api/v1/trending");
  ASSERT_FALSE(asked.empty());
  for (const auto& [family, message] :
       {std::pair{RouteFamily::Json, "Invalid region"}, std::pair{RouteFamily::SignedIn, "Invalid region"},
        std::pair{RouteFamily::Page, "Invalid parameters."}, std::pair{RouteFamily::Media, "Invalid parameters."}}) {
    Pavona::Http::Request refused;
    refused.set_target("/api/v1/trending?region=%FF");
    try {
      Pavona::Routing::check_asked(asked, refused, family);
      ADD_FAILURE() << "taken";
    } catch (const Pavona::Http::Refusal& refusal) {
      EXPECT_EQ(refusal.status(), 400);
      EXPECT_STREQ(refusal.what(), message);
    }
    Pavona::Http::Request taken;
    taken.set_target("/api/v1/trending?region=de");
    EXPECT_NO_THROW(Pavona::Routing::check_asked(asked, taken, family));
  }
}

}  // namespace
