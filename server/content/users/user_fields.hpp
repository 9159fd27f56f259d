#pragma once
// The row reader's fields of User: every column but `password` and `feed_needs_update` is
// required. `preferences` is read by Preferences::from_json over the configured defaults
// (CONFIG()) and throws its errors.
#include "server/content/database/row_reader.hpp"
#include "server/content/users/user.hpp"

namespace Pavona::Database {

template <>
std::span<const Field<User>> record_fields<User>();

}  // namespace Pavona::Database
