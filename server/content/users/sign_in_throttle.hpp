#pragma once
// The cost of guessing passwords. Every sign-in attempt on an account, and every one from an
// address, makes the next attempt on either wait longer before its password is checked: one
// kThrottleStep more per attempt, up to kThrottleBound. A right password forgets its account's
// attempts and takes its own back from the address; nothing else does but kThrottleWindow
// without an attempt. The wait is a bound, never a refusal: the right password still signs in
// after it. Kept in memory, at most kThrottleEntries keys (the oldest go first). Times come
// from the caller. Loop thread only.
//
// An account, and an address, has one attempt under way at a time: begin() refuses another
// until the first ends, so many connections guessing together get no more checks a second
// than one connection guessing in turn. Before that, an account has one lookup under way at a
// time (look_up), so that the guesses refused meanwhile do not each ask the database for it.
// A refused attempt is held (park_for) before it is answered: answered at once, a guesser's
// connections send the next at once, and the refusals alone fill the loop.
#include "server/base/core/task.hpp"
#include "server/base/core/windowed_map.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Pavona::Users {

inline constexpr std::chrono::milliseconds kThrottleStep{200};
inline constexpr std::chrono::seconds kThrottleBound{10};
inline constexpr std::chrono::minutes kThrottleWindow{15};
inline constexpr std::size_t kThrottleEntries = 100'000;
// The most a refused attempt is held past busy_for(), at random, so that the attempts refused
// together do not all come back together.
inline constexpr std::chrono::seconds kParkSpread{1};

class SignInThrottle {
 public:
  // An attempt under way: its wait, and, while it lives, its account and address are busy.
  class Turn {
   public:
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

    Core::Duration wait() const { return wait_; }

   private:
    friend class SignInThrottle;
    Turn(SignInThrottle& owner, std::string account, std::string address, Core::Duration wait);

    SignInThrottle* owner_;
    std::string account_;
    std::string address_;
    Core::Duration wait_;
  };

  // An account's lookup under way: while it lives, the account is busy for look_up().
  class Lookup {
   public:
    Lookup(Lookup&& other) noexcept;
    Lookup& operator=(Lookup&&) = delete;
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    ~Lookup();

   private:
    friend class SignInThrottle;
    Lookup(SignInThrottle& owner, std::string account);

    SignInThrottle* owner_;
    std::string account_;
  };

  SignInThrottle();
  SignInThrottle(const SignInThrottle&) = delete;
  SignInThrottle& operator=(const SignInThrottle&) = delete;

  // Marks `account` as being looked up, up to its attempt's begin(): nothing while another
  // lookup or an attempt on it is under way. Counts nothing.
  std::optional<Lookup> look_up(std::string_view account);

  // Counts an attempt as attempt() does and returns its turn; nothing, and nothing counted,
  // while another attempt on `account` or from `address` is under way.
  std::optional<Turn> begin(std::string_view account, std::string_view address, Core::Deadline now);
  // When the attempts under way on `account` and from `address` are likely over: how long a
  // refused attempt is told to wait, at least a second.
  Core::Duration busy_for(std::string_view account, std::string_view address, Core::Deadline now) const;
  // How long to hold a refused attempt before answering it: busy_for() and up to kParkSpread
  // more, at random.
  Core::Duration park_for(std::string_view account, std::string_view address, Core::Deadline now);
  // The attempts under way.
  std::size_t under_way() const { return busy_.size() / 2; }

  // Counts an attempt on `account` from `address` as of `now` and returns how long it waits: a
  // step for each attempt already counted on the account or from the address, whichever has
  // more, at most the bound. Counting before the wait makes attempts sent together wait in turn.
  Core::Duration attempt(std::string_view account, std::string_view address, Core::Deadline now);
  // The attempt's password was right.
  void succeeded(std::string_view account, std::string_view address, Core::Deadline now);

 private:
  int count(const std::string& key, Core::Deadline now);

  void end(const std::string& account, const std::string& address);

  Core::WindowedMap<int, Core::Deadline> attempts_;
  // The keys of the attempts under way and when their waits end. An entry lives as long as
  // its request, so open connections bound them, as they bound the lookups.
  std::unordered_map<std::string, Core::Deadline> busy_;
  std::unordered_set<std::string> looking_up_;
  std::minstd_rand spread_;
};

// The address part of a peer's "address:port" ("[v6]:port" included).
std::string_view peer_host(std::string_view remote_address);

}  // namespace Pavona::Users
