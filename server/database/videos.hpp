#pragma once
// Statements on `videos`, the cache of parsed videos. Rows read as Video (record_fields.hpp);
// a statement that PostgreSQL rejects throws Pg::Error.
#include "server/core/task.hpp"
#include "server/records/video.hpp"

#include <optional>
#include <string_view>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::Videos {

// The row of `id`, or nothing.
Core::Task<std::optional<Video>> select(Pg::Pool& db, std::string_view id);
// Stores a new row; an existing row of the same id is left as it is.
Core::Task<void> insert(Pg::Pool& db, const Video& video);
// Rewrites the row of video.id; nothing happens when there is none.
Core::Task<void> update(Pg::Pool& db, const Video& video);
Core::Task<void> delete_(Pg::Pool& db, std::string_view id);

}  // namespace Pavona::Database::Videos
