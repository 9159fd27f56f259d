#pragma once
// The cost of guessing passwords. Every sign-in attempt on an account, and every one from an
// address, makes the next attempt on either wait longer before its password is checked: one
// kThrottleStep more per attempt, up to kThrottleBound. A right password forgets its account's
// attempts and takes its own back from the address; nothing else does but kThrottleWindow
// without an attempt. The wait is a bound, never a refusal: the right password still signs in
// after it. Kept in memory, at most kThrottleEntries keys (the oldest go first). Times come
// from the caller. Loop thread only.
#include "server/base/core/task.hpp"
#include "server/base/core/windowed_map.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace Pavona::Users {

inline constexpr std::chrono::milliseconds kThrottleStep{200};
inline constexpr std::chrono::seconds kThrottleBound{10};
inline constexpr std::chrono::minutes kThrottleWindow{15};
inline constexpr std::size_t kThrottleEntries = 100'000;

class SignInThrottle {
 public:
  SignInThrottle();

  // Counts an attempt on `account` from `address` as of `now` and returns how long it waits: a
  // step for each attempt already counted on the account or from the address, whichever has
  // more, at most the bound. Counting before the wait makes attempts sent together wait in turn.
  Core::Duration attempt(std::string_view account, std::string_view address, Core::Deadline now);
  // The attempt's password was right.
  void succeeded(std::string_view account, std::string_view address, Core::Deadline now);

 private:
  int count(const std::string& key, Core::Deadline now);

  Core::WindowedMap<int, Core::Deadline> attempts_;
};

// The address part of a peer's "address:port" ("[v6]:port" included).
std::string_view peer_host(std::string_view remote_address);

}  // namespace Pavona::Users
