#include "server/content/users/sign_in_throttle.hpp"

#include <algorithm>

namespace Pavona::Users {

namespace {

std::string account_key(std::string_view account) { return "account " + std::string(account); }
std::string address_key(std::string_view address) { return "address " + std::string(address); }

}  // namespace

SignInThrottle::SignInThrottle() : attempts_(kThrottleEntries) { attempts_.set_window(kThrottleWindow); }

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
