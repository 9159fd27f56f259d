#pragma once
// A framework server readied as the media tests run it: 127.0.0.1, a port of the system's
// choice, a filter that stores the preferences as the before-all filter does (and, for a
// request with the field "X-Test-User", a signed-in user of that e-mail), the route table
// under the process's configuration, and the services of route_services().
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/kept_videos.hpp"
#include "server/content/videos/video_memory.hpp"
#include "server/routing/route_table.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/kept_answers.hpp"
#include "server/web/http/server.hpp"

#include <optional>
#include <string>

namespace MediaTest {

// The services the route table's actions reach: kept answers switched off, as a server has them
// unless the program switches them on; the media fixture puts its database pool in.
inline Pavona::Process::Services& route_services() {
  static Pavona::Http::KeptAnswers kept_answers(Pavona::Http::kKeptAnswerCount, Pavona::Http::kKeptAnswerBytes);
  static Pavona::Videos::VideoMemory video_memory;
  static Pavona::Videos::KeptVideos kept_videos;
  static Pavona::Statistics::InstanceStatistics statistics(0);
  static Pavona::Process::Services services = [] {
    Pavona::Process::Services made;
    made.kept_answers = &kept_answers;
    made.video_memory = &video_memory;
    made.kept_videos = &kept_videos;
    made.statistics = &statistics;
    video_memory.statistics = &statistics;
    return made;
  }();
  return services;
}

inline void serve_route_table(Pavona::Http::Server& server) {
  server.settings().services = &route_services();
  server.settings().host_binding = "127.0.0.1";
  server.settings().port = 0;
  server.before_all("/*", [](Pavona::Http::Context& ctx) -> Pavona::Core::Task<void> {
    Pavona::Users::Preferences preferences;
    preferences.locale = "en-US";
    preferences.quality.clear();  // progressive streams unless a request asks for DASH
    Pavona::Users::state_of(ctx).preferences = preferences;
    if (std::optional<std::string> email = ctx.request().headers().joined("X-Test-User")) {
      Pavona::User user;
      user.email = std::move(*email);
      Pavona::Users::state_of(ctx).user = std::move(user);
    }
    co_return;
  });
  Pavona::Routing::register_all(server, Pavona::CONFIG());
}

}  // namespace MediaTest
