#pragma once
// Adding many ids to an account's watch history at once, for an import.
#include "server/base/core/task.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::Users {

// Appends `video_ids` (no repeats) in their order, an id the history holds already moving to its
// new place, and keeps the newest kWatchHistoryLimit (users.hpp); in one statement over the list
// as stored then, so nothing marked meanwhile is lost.
Core::Task<void> move_to_watch_history(Pg::Pool& db, const std::vector<std::string>& video_ids, std::string_view email);

}  // namespace Pavona::Database::Users
