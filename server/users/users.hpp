#pragma once
// Statements on `users`. Rows read as User (user_fields.hpp); a statement that PostgreSQL
// rejects throws Pg::Error.
#include "server/core/task.hpp"
#include "server/users/user.hpp"

#include <optional>
#include <string_view>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::Users {

// The account of that e-mail, or nothing; Pg::Error "more than one row" for several.
Core::Task<std::optional<User>> select(Pg::Pool& db, std::string_view email);

// Stores a new account, every field in column order.
Core::Task<void> insert(Pg::Pool& db, const User& user);

}  // namespace Pavona::Database::Users
