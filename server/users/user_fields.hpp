#pragma once
// The row reader's fields of User: every column but `password` and `feed_needs_update` is
// required. `preferences` must hold a JSON object (Json::ParseError for text that is not
// JSON, Json::TypeError for other JSON).
#include "server/database/row_reader.hpp"
#include "server/users/user.hpp"

namespace Pavona::Database {

template <>
std::span<const Field<User>> record_fields<User>();

}  // namespace Pavona::Database
