#pragma once
// An account of the server: one row of `users`, keyed by e-mail.
#include "server/base/records/time.hpp"
#include "server/content/users/preferences.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Pavona {

struct User {
  // The SID and PREFS cookies (cookies.hpp).
  struct Cookies;

  Time updated;                            // created, or when the notifications were cleared
  std::vector<std::string> notifications;  // ids of new videos not yet seen in the feed
  std::vector<std::string> subscriptions;  // channel ids
  std::string email;
  Users::Preferences preferences;
  std::optional<std::string> password;    // bcrypt text
  std::string token;                      // the feed token
  std::vector<std::string> watched;       // video ids, most recently watched last
  std::optional<bool> feed_needs_update;  // absent reads as true

  bool operator==(const User&) const = default;
};

}  // namespace Pavona
