#include "server/content/users/sign_in_throttle.hpp"

#include <algorithm>
#include <utility>

namespace Pavona::Users {

namespace {

std::string account_key(std::string_view account) { return "account " + std::string(account); }
std::string address_key(std::string_view address) { return "address " + std::string(address); }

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
  attempts_.keep(by_account, on_account + 1, now);
  attempts_.keep(by_address, from_address + 1, now);
  const int before = std::max(on_account, from_address);
  // Past the bound the count stops mattering; capping it keeps the product small.
  const int steps = std::min<int>(before, kThrottleBound / kThrottleStep);
  return std::min<Core::Duration>(steps * kThrottleStep, kThrottleBound);
}

SignInThrottle::Turn::Turn(SignInThrottle& owner, std::string account, std::string address, Core::Duration wait)
    : owner_(&owner), account_(std::move(account)), address_(std::move(address)), wait_(wait) {}

SignInThrottle::Turn::Turn(Turn&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      account_(std::move(other.account_)),
      address_(std::move(other.address_)),
      wait_(other.wait_) {}

SignInThrottle::Turn::~Turn() {
  if (owner_) owner_->end(account_, address_);
}

SignInThrottle::Lookup::Lookup(SignInThrottle& owner, std::string account)
    : owner_(&owner), account_(std::move(account)) {}

SignInThrottle::Lookup::Lookup(Lookup&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), account_(std::move(other.account_)) {}

SignInThrottle::Lookup::~Lookup() {
  if (owner_) owner_->looking_up_.erase(account_);
}

std::optional<SignInThrottle::Lookup> SignInThrottle::look_up(std::string_view account) {
  std::string by_account = account_key(account);
  if (busy_.contains(by_account) || !looking_up_.insert(by_account).second) return std::nullopt;
  return Lookup(*this, std::move(by_account));
}

std::optional<SignInThrottle::Turn> SignInThrottle::begin(std::string_view account, std::string_view address,
                                                          Core::Deadline now) {
  std::string by_account = account_key(account);
  std::string by_address = address_key(address);
  if (busy_.contains(by_account) || busy_.contains(by_address)) return std::nullopt;
  const Core::Duration wait = attempt(account, address, now);
  busy_.emplace(by_account, now + wait);
  busy_.emplace(by_address, now + wait);
  return Turn(*this, std::move(by_account), std::move(by_address), wait);
}

Core::Duration SignInThrottle::busy_for(std::string_view account, std::string_view address, Core::Deadline now) const {
  Core::Duration longest = std::chrono::seconds(1);
  for (const std::string& key : {account_key(account), address_key(address)}) {
    if (const auto found = busy_.find(key); found != busy_.end())
      longest = std::max(longest, std::chrono::duration_cast<Core::Duration>(found->second - now));
  }
  return longest;
}

Core::Duration SignInThrottle::park_for(std::string_view account, std::string_view address, Core::Deadline now) {
  const auto spread = std::chrono::duration_cast<Core::Duration>(kParkSpread).count();
  return busy_for(account, address, now) +
         Core::Duration(std::uniform_int_distribution<Core::Duration::rep>(0, spread)(spread_));
}

void SignInThrottle::end(const std::string& account, const std::string& address) {
  busy_.erase(account);
  busy_.erase(address);
}

void SignInThrottle::succeeded(std::string_view account, std::string_view address, Core::Deadline now) {
  const std::string by_account = account_key(account);
  attempts_.keep(by_account, 0, now);
  const std::string by_address = address_key(address);
  if (const int from_address = count(by_address, now); from_address > 0)
    attempts_.keep(by_address, from_address - 1, now);
}

std::string_view peer_host(std::string_view remote_address) {
  const std::size_t colon = remote_address.rfind(':');
  if (colon == std::string_view::npos || remote_address.find(']', colon) != std::string_view::npos)
    return remote_address;
  return remote_address.substr(0, colon);
}

}  // namespace Pavona::Users
