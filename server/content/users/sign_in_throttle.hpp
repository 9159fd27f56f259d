#pragma once
// The cost of guessing passwords. Every sign-in attempt on an account, and every one from an
// address, makes the next attempt on either wait longer before its password is checked: one
// kThrottleStep more per attempt, up to kThrottleBound. A right password forgets its account's
// attempts and takes its own back from the address; nothing else does but kThrottleWindow
// without an attempt. The wait is a bound, never a refusal: the right password still signs in
// after it. Kept in memory, at most kThrottleEntries keys (the oldest go first). Times come
// from the caller. Loop thread only.
//
// Concurrency is bounded on the guesser, not on the account's owner:
//  - an account and an address together have one attempt under way at a time (start()), and an
//    address at most kAddressAttempts on different accounts: a guesser's many connections get no
//    more checks a second than one connection guessing in turn, while another account signing in
//    from the same address (a shared network) is not refused for it;
//  - an account has one turn at a time (its wait and its check), and attempts from other
//    addresses line up for it, at most kAccountLine of them (line_up(), take_turn()): the owner
//    signing in while someone guesses waits for the turn under way, not refused;
//  - a refused attempt is meant to be held (park_for) before it is answered: answered at once, a
//    guesser's connections send the next at once, and the refusals alone fill the loop.
#include "server/base/core/task.hpp"
#include "server/base/core/turns.hpp"
#include "server/base/core/windowed_map.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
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
// Attempts waiting for an account's turn behind the one under way, at most.
inline constexpr std::size_t kAccountLine = 2;
// Attempts under way from one address (on as many accounts), at most.
inline constexpr std::size_t kAddressAttempts = 16;

class SignInThrottle {
 public:
  // An attempt under way on an account from an address: while it lives, that pair is busy, and
  // the attempt keeps its place in the account's line or its turn.
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&&) = delete;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;
    ~Attempt();

    // Lines the attempt up for its account's turn; `wake` is called whenever the turn may have
    // come for it. False, and nothing counted, when kAccountLine attempts wait already.
    bool line_up(std::function<void()> wake);
    // The attempt's turn, once it has come: counts the attempt (SignInThrottle::attempt) the
    // first time and returns how long it still waits before its check. Nothing while another
    // attempt's turn on the account is under way or one lined up before it waits.
    std::optional<Core::Duration> take_turn(Core::Deadline now);

   private:
    friend class SignInThrottle;
    Attempt(SignInThrottle& owner, std::string account, std::string address);

    SignInThrottle* owner_;
    std::string account_;
    std::string address_;
    std::optional<Core::Turns::Ticket> ticket_;  // its place in the account's line, or its turn
    bool counted_ = false;
  };

  SignInThrottle();
  SignInThrottle(const SignInThrottle&) = delete;
  SignInThrottle& operator=(const SignInThrottle&) = delete;

  // Starts an attempt on `account` from `address`. Counts nothing. Nothing while another
  // attempt on the same account from the same address is under way, or kAddressAttempts from
  // the address.
  std::optional<Attempt> start(std::string_view account, std::string_view address);
  // When the attempts under way on `account` are likely over: how long a refused attempt is
  // told to wait, at least a second.
  Core::Duration busy_for(std::string_view account, Core::Deadline now) const;
  // How long to hold a refused attempt before answering it: busy_for() and up to kParkSpread
  // more, at random.
  Core::Duration park_for(std::string_view account, Core::Deadline now);
  // The attempts under way.
  std::size_t under_way() const { return pairs_.size(); }

  // Counts an attempt on `account` from `address` as of `now` and returns how long it waits: a
  // step for each attempt already counted on the account or from the address, whichever has
  // more, at most the bound. Counting before the wait makes attempts sent together wait in turn.
  Core::Duration attempt(std::string_view account, std::string_view address, Core::Deadline now);
  // The attempt's password was right.
  void succeeded(std::string_view account, std::string_view address, Core::Deadline now);

 private:
  // An account's turn and the attempts lined up for it.
  struct Line {
    Line() : turns(1, kAccountLine) {}
    Core::Turns turns;
    Core::Deadline turn_ends{};  // when the wait of the turn under way ends
  };

  int count(const std::string& key, Core::Deadline now);
  void end(Attempt& attempt);

  Core::WindowedMap<int, Core::Deadline> attempts_;
  // The attempts under way, by account and address, and how many from each address. An entry
  // lives as long as its request, so open connections bound them.
  std::unordered_set<std::string> pairs_;
  std::unordered_map<std::string, std::size_t> from_address_;
  std::unordered_map<std::string, Line> lines_;
  std::minstd_rand spread_;
};

// The address part of a peer's "address:port" ("[v6]:port" included).
std::string_view peer_host(std::string_view remote_address);

}  // namespace Pavona::Users
