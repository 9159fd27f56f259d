#pragma once
// The account export: one compact JSON document with the members, in this order,
// "subscriptions" and "watch_history" (texts, as stored), "preferences" (the account's
// preferences as their writer writes them) and "playlists", the account's own playlists
// oldest first, each {"title", "description" (the stored text, HTML-escaped and read back
// as plain text), "privacy" ("Public", "Unlisted", "Private"), "videos" (the entries' video
// ids in playlist order, at most the configured playlist_length_limit)}.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona {
struct User;
namespace Pg {
class Pool;
}
}  // namespace Pavona

namespace Pavona::Users::Export {

// The export document of `user`, whose playlists are read from `db`. Throws Pg::Error.
Core::Task<std::string> to_pavona(Pg::Pool& db, User user);

}  // namespace Pavona::Users::Export
