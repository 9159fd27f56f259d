#pragma once
// Helpers of the query modules for statements whose result the caller does not see.
#include "server/base/core/task.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace Pavona::Pg {
class Result;
}

namespace Pavona::Database {

// Awaits a command and drops its count of changed rows.
Core::Task<void> completed(Core::Task<std::uint64_t> command);

// The first column of the only row, or nothing; Pg::Error "more than one row" for several.
Core::Task<std::optional<std::string>> text_or_none(Core::Task<Pg::Result> query);
Core::Task<std::optional<std::int64_t>> bigint_or_none(Core::Task<Pg::Result> query);
// The first column of the only row; Pg::Error "no rows" or "more than one row" otherwise.
Core::Task<std::int64_t> only_bigint(Core::Task<Pg::Result> query);

}  // namespace Pavona::Database
