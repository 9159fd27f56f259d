#pragma once
// The feed pages: the lists a visitor reads every day, each behind its entry of the feed menu.
//
// GET /feed/popular: the latest upload of each channel most subscribed to on this server, as
//   the popular-videos job last listed them, newest first; with "popular_enabled" off, the
//   feed menu and a message instead. Titled "Pavona" when it is the visitor's home.
// GET /feed/trending[?type=Livestreams|Gaming][&region=R]: the platform's live or gaming trends
//   for the region (the preference's by default, "US" without one), asked afresh each time; a
//   failure of the platform is the error page with status 500.
// GET /feed/subscriptions[?max_results=N][&page=N]: the signed-in user's subscription feed
//   page by page, the videos still in the notification list in a block of their own above the
//   rest when user notifications are on; exactly the notifications shown are then taken off
//   the list, so one that arrives meanwhile waits for the next visit. Pages below 1 read as
//   the first.
// GET /feed/playlists: the signed-in user's playlists, those made here and those saved from
//   the platform, oldest first; a visitor without a session is sent to "/".
// GET /feed/history[?max_results=N][&page=N]: the signed-in user's watch history newest first,
//   with a remove button per video. Page 0 and below count back from the end of the list.
//
// Without a signed-in user, the subscription feed and the history send the visitor back
// (the back target, "/" by default). Page sizes from the query are clamped to 0..1500.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Feeds {

Core::Task<std::string> popular(Http::Context& ctx);
Core::Task<std::string> trending(Http::Context& ctx);
Core::Task<std::string> subscriptions(Http::Context& ctx);
Core::Task<std::string> playlists(Http::Context& ctx);
Core::Task<std::string> history(Http::Context& ctx);

}  // namespace Pavona::Routes::Feeds
