#pragma once
// An account comes and goes whole: its users row, its sessions and the materialized view of its
// subscription feed (feed_view.hpp) are made and removed together, each time in one
// transaction, so a failure half-way leaves neither half an account nor an account without
// its feed.
#include "server/base/core/task.hpp"
#include "server/content/users/user.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Users {

// Stores `user` with its first session `sid` and makes its feed view. Throws Pg::Error; a user
// id taken meanwhile (by another account in any letter case) is one, and then nothing is
// stored.
Core::Task<void> register_account(Pg::Pool& db, User user, std::string sid);

// Removes the account of `email`, every session of it and its feed view (under its current
// name or the older one, whichever exists). Its playlists stay. Throws Pg::Error, and then
// nothing is removed.
Core::Task<void> delete_account(Pg::Pool& db, std::string email);

// Whether the first kPasswordSize bytes of `password` (user_id.hpp) are the password
// `bcrypt_text` was made from, checked on the blocking pool. An account without a password
// (none, or empty) matches nothing, after a check of the same cost; so does an unknown account,
// asked with none.
Core::Task<bool> account_password_matches(std::string_view password, const std::optional<std::string>& bcrypt_text);

}  // namespace Pavona::Users
