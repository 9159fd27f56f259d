#pragma once
// Statements on `channels`. Rows read as PavonaChannel (record_fields.hpp); a statement that
// PostgreSQL rejects throws Pg::Error.
#include "server/base/core/task.hpp"
#include "server/base/records/pavona_channel.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::Channels {

// The row of `id`, or nothing.
Core::Task<std::optional<PavonaChannel>> select(Pg::Pool& db, std::string_view id);
// The rows of those ids that exist, in the database's order; an empty list is answered
// without a statement.
Core::Task<std::vector<PavonaChannel>> select(Pg::Pool& db, const std::vector<std::string>& ids);
// The `updated` of the most recently refreshed channel; nothing when there are no channels.
Core::Task<std::optional<Time>> select_latest_update(Pg::Pool& db);
// Stores the channel; an existing row takes the new author and update time and keeps its
// `deleted` and `subscribed`.
Core::Task<void> insert(Pg::Pool& db, const PavonaChannel& channel);
// After a successful refresh: updated now, the new author, not deleted.
Core::Task<void> update_author(Pg::Pool& db, std::string_view author, std::string_view id);
// Updated now and marked deleted.
Core::Task<void> update_mark_deleted(Pg::Pool& db, std::string_view id);
// The push subscription of the channel was renewed now.
Core::Task<void> update_subscription_time(Pg::Pool& db, std::string_view id);

}  // namespace Pavona::Database::Channels
