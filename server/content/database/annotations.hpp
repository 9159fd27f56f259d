#pragma once
// Statements on `annotations`, the cache of annotation documents. Rows read as Annotation
// (record_fields.hpp); a statement that PostgreSQL rejects (a text that is not XML, say)
// throws Pg::Error.
#include "server/base/core/task.hpp"
#include "server/base/records/annotation.hpp"

#include <optional>
#include <string_view>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::Annotations {

// The row of video `id`, its document byte for byte as it was inserted.
Core::Task<std::optional<Annotation>> select(Pg::Pool& db, std::string_view id);
// Stores the document of video `id`; an existing row is kept.
Core::Task<void> insert(Pg::Pool& db, std::string_view id, std::string_view annotations);

}  // namespace Pavona::Database::Annotations
