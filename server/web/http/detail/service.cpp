#include "server/web/http/detail/service.hpp"

#include <algorithm>
#include <chrono>

namespace Pavona::Http {

namespace {

// A quarter of the shortest limit: a deadline is noticed at most that late.
Pavona::Core::Duration tick_for(const Limits& l) {
  using namespace std::chrono_literals;
  const Pavona::Core::Duration shortest =
      std::min({l.header_timeout, l.body_timeout, l.keep_alive_timeout, l.write_timeout, l.handshake_timeout});
  return std::clamp<Pavona::Core::Duration>(shortest / 4, 5ms, 500ms);
}

}  // namespace

Service::Service(const Limits& l) : limits(l), watchdog(tick_for(l)) {}

bool Service::admit(Pavona::Core::Duration waited) {
  // The connection told to close frees its place a moment later, when its coroutine runs.
  if (full() && !make_room(waited)) return false;
  ++connections;
  return true;
}

bool Service::make_room(Pavona::Core::Duration waited) {
  const auto now = Pavona::Core::Clock::now();
  const Pavona::Core::Duration grace =
      std::max(limits.slow_write_after / 5, limits.slow_write_after - kGraceShrink * waited);
  return watchdog.evict_for_room(now, now - limits.slow_request_after, now - grace);
}

bool Service::hold_lasting() {
  if (lasting >= std::max<std::size_t>(limits.max_connections / 2, 1)) return false;
  ++lasting;
  return true;
}

}  // namespace Pavona::Http
