#pragma once
// Making a new account, before the registration stores it.
#include "server/base/core/task.hpp"
#include "server/content/users/user.hpp"

#include <string>
#include <utility>

namespace Pavona::Users {

// A new account for `email`, not yet stored: the password as a bcrypt text (hashed on the
// blocking pool), a fresh feed token (secure_random_token), created now, no notifications,
// subscriptions or history, the feed marked for a refresh, and the configured default
// preferences. `sid` is handed back unchanged. Throws what hash_password throws.
Core::Task<std::pair<User, std::string>> create_user(std::string sid, std::string email, std::string password);

}  // namespace Pavona::Users
