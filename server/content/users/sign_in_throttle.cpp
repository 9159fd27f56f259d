/*
 * Makes password attempts wait longer the more of them were counted on the account or from the
 * address. An attempt begins with start(), which claims its pair and a place for its address,
 * joins the account's line with line_up(), and is counted once when take_turn() first succeeds.
 * Destroying the Attempt gives all of it back through end(). Attempts hold a plain pointer to the
 * throttle, so they must be gone before it is.
 */
#include "server/content/users/sign_in_throttle.hpp"

#include <algorithm>
#include <utility>

namespace Pavona::Users {

namespace {

// The prefixes keep the two kinds of key apart in the one attempts_ map: an account whose id reads
// like an address would otherwise share that address's count.
std::string account_key(std::string_view account) { return "account " + std::string(account); }
std::string address_key(std::string_view address) { return "address " + std::string(address); }
// An address holds no newline: the first one ends it, whatever the account's id holds.
std::string pair_key(std::string_view account, std::string_view address) {
  return std::string(address) + "\n" + std::string(account);
}

}  // namespace

SignInThrottle::SignInThrottle() : attempts_(kThrottleEntries), spread_(std::random_device{}()) {
  attempts_.set_window(kThrottleWindow);
}

int SignInThrottle::count(const std::string& key, Core::Deadline now) { return attempts_.find(key, now).value_or(0); }

Core::Duration SignInThrottle::attempt(std::string_view account, std::string_view address, Core::Deadline now) {
  const std::string by_account = account_key(account);
  const std::string by_address = address_key(address);
  const int on_account = count(by_account, now);
  const int from_address = count(by_address, now);
  // Both counts are raised before the wait is known to the caller. With 2 attempts on the account
  // and none from the address, this one waits 2 × 200 ms = 400 ms; from 50 steps on it is the full
  // 10 s.
  attempts_.keep(by_account, on_account + 1, now);
  attempts_.keep(by_address, from_address + 1, now);
  const int before = std::max(on_account, from_address);
  // Past the bound the count stops mattering; capping it keeps the product small.
  const int steps = std::min<int>(before, kThrottleBound / kThrottleStep);
  return std::min<Core::Duration>(steps * kThrottleStep, kThrottleBound);
}

SignInThrottle::Attempt::Attempt(SignInThrottle& owner, std::string account, std::string address)
    : owner_(&owner), account_(std::move(account)), address_(std::move(address)) {}

// Taking the owner away from the source leaves one destructor that calls end(), so the pair and
// the address are released once.
SignInThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      account_(std::move(other.account_)),
      address_(std::move(other.address_)),
      ticket_(std::move(other.ticket_)),
      counted_(other.counted_) {
  // A moved-from optional still holds a value, so the source's ticket is cleared explicitly.
  other.ticket_.reset();
}

SignInThrottle::Attempt::~Attempt() {
  if (owner_) owner_->end(*this);
}

bool SignInThrottle::Attempt::line_up(std::function<void()> wake) {
  // Asking again keeps the place already held, and the new `wake` is dropped.
  if (ticket_) return true;
  std::optional<Core::Turns::Ticket> ticket = owner_->lines_[account_].turns.line_up(std::move(wake));
  if (ticket) ticket_.emplace(std::move(*ticket));
  return ticket_.has_value();
}

std::optional<Core::Duration> SignInThrottle::Attempt::take_turn(Core::Deadline now) {
  if (!ticket_ || !ticket_->take()) return std::nullopt;
  Line& line = owner_->lines_[account_];
  // Later calls in the same turn neither count again nor extend the wait: with a wait of 600 ms, a
  // call 200 ms later returns 400 ms, and one after the end returns zero.
  if (!counted_) {
    counted_ = true;
    line.turn_ends = now + owner_->attempt(account_, address_, now);
  }
  return std::max<Core::Duration>(line.turn_ends - now, Core::Duration::zero());
}

std::optional<SignInThrottle::Attempt> SignInThrottle::start(std::string_view account, std::string_view address) {
  std::size_t& from_address = from_address_[std::string(address)];
  // The address limit is tested first, so a refusal by it leaves no pair behind in pairs_.
  if (from_address >= kAddressAttempts || !pairs_.insert(pair_key(account, address)).second) {
    if (from_address == 0) from_address_.erase(std::string(address));
    return std::nullopt;
  }
  ++from_address;
  return Attempt(*this, std::string(account), std::string(address));
}

void SignInThrottle::end(Attempt& attempt) {
  pairs_.erase(pair_key(attempt.account_, attempt.address_));
  if (const auto found = from_address_.find(attempt.address_); found != from_address_.end() && --found->second == 0)
    from_address_.erase(found);
  // An attempt that never got a place in the line has nothing to leave there.
  if (!attempt.ticket_) return;
  // Leaving lets the next in line take the turn; a line that nobody holds or waits in goes.
  attempt.ticket_.reset();
  // Read after the ticket is given back, so the counts no longer include this attempt.
  const auto found = lines_.find(attempt.account_);
  if (found != lines_.end() && found->second.turns.taken() == 0 && found->second.turns.waiting() == 0)
    lines_.erase(found);
}

Core::Duration SignInThrottle::busy_for(std::string_view account, Core::Deadline now) const {
  Core::Duration longest = std::chrono::seconds(1);
  if (const auto found = lines_.find(std::string(account)); found != lines_.end() && found->second.turns.taken() > 0)
    longest = std::max(longest, std::chrono::duration_cast<Core::Duration>(found->second.turn_ends - now));
  return longest;
}

Core::Duration SignInThrottle::park_for(std::string_view account, Core::Deadline now) {
  const auto spread = std::chrono::duration_cast<Core::Duration>(kParkSpread).count();
  // Both ends of the range are included: a line busy for 3 s holds the refused attempt between 3
  // and 4 s.
  return busy_for(account, now) +
         Core::Duration(std::uniform_int_distribution<Core::Duration::rep>(0, spread)(spread_));
}

void SignInThrottle::succeeded(std::string_view account, std::string_view address, Core::Deadline now) {
  const std::string by_account = account_key(account);
  attempts_.keep(by_account, 0, now);
  const std::string by_address = address_key(address);
  // Only this attempt is taken back from the address, 5 becoming 4; clearing it would let one
  // right password wipe out the guesses made at other accounts. A count that has lapsed to zero
  // stays there.
  if (const int from_address = count(by_address, now); from_address > 0)
    attempts_.keep(by_address, from_address - 1, now);
}

std::string_view peer_host(std::string_view remote_address) {
  const std::size_t colon = remote_address.rfind(':');
  // A "]" after the last colon means that the colon belongs to a bracketed address without a port,
  // which is returned whole. "[v6]:443" gives "[v6]".
  if (colon == std::string_view::npos || remote_address.find(']', colon) != std::string_view::npos)
    return remote_address;
  return remote_address.substr(0, colon);
}

}  // namespace Pavona::Users
