#pragma once
// The signed-in user's own account in the JSON API: preferences, watch history, subscription
// feed and subscriptions. The user is the one the authentication handler left under "user";
// a change is made in the database only, by one statement that works on the stored lists.
//
// GET    /api/v1/auth/preferences            the user's preferences (JSON)
// POST   /api/v1/auth/preferences            the body read whole over the configured defaults
//                                            replaces them; a body that cannot be read keeps
//                                            them -> 204
// GET    /api/v1/auth/export/pavona          the account's export document (JSON)
// POST   /api/v1/auth/import/pavona          the body (none: "{}") imported into the account;
//                                            a failure keeps what was stored before it -> 204;
//                                            an import that would fetch more channels and
//                                            videos than `import_fetch_limit` changes nothing
//                                            -> 400 {"error":<a message naming the limit>}
// GET    /api/v1/auth/history                the watched ids, newest first, page "page" (from
//                                            1) of "max_results" (clamped to 0..1500; else the
//                                            user's page size); a page below 1 answers []
// POST   /api/v1/auth/history/:id            marks the video watched (moved to the newest end)
// DELETE /api/v1/auth/history/:id            removes it from the history
//        Both answer 409 "Watch history is disabled in preferences." when the user keeps
//        none, then 400 "Invalid video id." for an id that is not 11 of [A-Za-z0-9_-]; else 204.
// DELETE /api/v1/auth/history                empties the history -> 204
// GET    /api/v1/auth/feed                   {"notifications":[...],"videos":[...]}
// GET    /api/v1/auth/subscriptions          [{"author","authorId"}] of the stored channels
// POST   /api/v1/auth/subscriptions/:ucid    subscribes, making sure the channel is stored
//                                            first; an id already subscribed changes nothing
// DELETE /api/v1/auth/subscriptions/:ucid    unsubscribes -> 204
//
// Every other failure (no user, a database error, a page whose start leaves 32 bits, a
// channel that cannot be fetched) escapes the handler.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Authenticated {

Core::Task<std::string> get_preferences(Http::Context& ctx);
Core::Task<std::string> set_preferences(Http::Context& ctx);
Core::Task<std::string> export_account(Http::Context& ctx);
Core::Task<std::string> import_account(Http::Context& ctx);
Core::Task<std::string> get_history(Http::Context& ctx);
Core::Task<std::string> mark_watched(Http::Context& ctx);
Core::Task<std::string> mark_unwatched(Http::Context& ctx);
Core::Task<std::string> clear_history(Http::Context& ctx);
Core::Task<std::string> feed(Http::Context& ctx);
Core::Task<std::string> get_subscriptions(Http::Context& ctx);
Core::Task<std::string> subscribe_channel(Http::Context& ctx);
Core::Task<std::string> unsubscribe_channel(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Authenticated
