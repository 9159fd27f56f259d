/*
 * Hashes the password first, off the loop thread, and fills in the account only once that has
 * succeeded, so a refused or failed hashing leaves nothing half made.
 */
#include "server/content/users/create_user.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/users/password.hpp"
#include "server/content/users/secure_random.hpp"

namespace Pavona::Users {

Core::Task<std::pair<User, std::string>> create_user(std::string sid, std::string email, std::string password) {
  // Captures by reference: password is the coroutine's own parameter and lives in its frame across
  // the co_await.
  auto hash = [&password] { return hash_password(password); };
  std::string bcrypt_text = co_await password_queue().run(std::move(hash), kSignInReserve);
  User user;
  user.updated = current_time();
  user.email = std::move(email);
  user.preferences = Preferences::defaults();
  user.password = std::move(bcrypt_text);
  user.token = secure_random_token();
  user.feed_needs_update = true;
  co_return std::pair<User, std::string>{std::move(user), std::move(sid)};
}

}  // namespace Pavona::Users
