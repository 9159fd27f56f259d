/*
 * Pairs HTTP clients with companion entries and keeps the pairs in a pool. The pool's factory
 * draws an entry with random_companion for each new wrapper, so several wrappers can share one
 * entry while another has none. The configured list is read at each draw, not when the pool is
 * made.
 */
#include "server/platform/yt_backend/companion_wrapper.hpp"

#include "server/platform/yt_backend/make_client.hpp"
#include "server/platform/yt_backend/random_source.hpp"

#include <stdexcept>

namespace Pavona::YtBackend {

Core::Task<CompanionWrapper> CompanionWrapper::new_(Config::CompanionConfig companion) {
  std::unique_ptr<HttpClient::Client> client = co_await make_client(companion.private_url, false, false);
  // The entry is moved only now, because make_client above still needed its private_url.
  co_return CompanionWrapper{std::move(*client), std::move(companion)};
}

const Config::CompanionConfig& random_companion() {
  const auto& entries = CONFIG().pavona_companion;
  // Must precede the draw: size() - 1 on an empty list would wrap round to a huge index.
  if (entries.empty()) throw std::out_of_range("Can't sample empty collection");
  return entries[random_between(0, entries.size() - 1)];
}

CompanionPool make_companion_pool(std::int32_t capacity) {
  Core::PoolSettings settings;
  settings.initial_size = 0;
  // A capacity of 0 or -3 becomes 1, while 20 stays 20. Cast directly, a negative number would
  // become an enormous size.
  settings.max_size = static_cast<std::size_t>(capacity > 0 ? capacity : 1);
  settings.max_idle_size = settings.max_size;
  settings.checkout_timeout = std::chrono::seconds(5);
  settings.retry_attempts = 1;
  settings.retry_delay = std::chrono::milliseconds(200);
  auto factory = []() -> Core::Task<std::unique_ptr<CompanionWrapper>> {
    Config::CompanionConfig entry = random_companion();
    CompanionWrapper wrapper = co_await CompanionWrapper::new_(std::move(entry));
    co_return std::make_unique<CompanionWrapper>(std::move(wrapper));
  };
  return CompanionPool(settings, factory);
}

void close_idle_companion_connections(CompanionPool& pool, Core::Duration quiet) {
  pool.each_idle_for(quiet, [](CompanionWrapper& wrapper) { wrapper.client.close_idle(); });
}

}  // namespace Pavona::YtBackend
