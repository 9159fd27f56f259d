#pragma once
// Statements on `videos`, the cache of parsed videos. Rows read as Video (record_fields.hpp);
// a statement that PostgreSQL rejects throws Pg::Error.
#include "server/base/core/task.hpp"
#include "server/base/records/video.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::Videos {

// The row of `id`, or nothing.
Core::Task<std::optional<Video>> select(Pg::Pool& db, std::string_view id);
// The rows of those of `ids` that have one, in no particular order, by one statement.
Core::Task<std::vector<Video>> select(Pg::Pool& db, const std::vector<std::string>& ids);

// One version of a row: its `updated` and PostgreSQL's transaction id of the row's last write
// (`xmin`), which any rewrite changes, even one that keeps `updated`.
struct RowVersion {
  Time updated;
  std::string xmin;
  bool operator==(const RowVersion&) const = default;
};

// A row as its texts, for a reader that may already hold the document of one version of it.
struct StoredText {
  RowVersion version;
  // The document's text; nothing when the row is at the version the reader holds, in which
  // case the statement does not send it.
  std::optional<std::string> info;
};

// The row of `id`, or nothing. Its document is sent unless the row is at version `held`.
// A NULL document that is sent is Pg::ColumnError, as select() reads it.
Core::Task<std::optional<StoredText>> select_text(Pg::Pool& db, std::string_view id,
                                                  const std::optional<RowVersion>& held);
// Stores a new row; an existing row of the same id is left as it is.
Core::Task<void> insert(Pg::Pool& db, const Video& video);
// Rewrites the row of video.id; nothing happens when there is none.
Core::Task<void> update(Pg::Pool& db, const Video& video);
Core::Task<void> delete_(Pg::Pool& db, std::string_view id);
// Removes every row last updated more than six hours ago.
Core::Task<void> delete_expired(Pg::Pool& db);

}  // namespace Pavona::Database::Videos
