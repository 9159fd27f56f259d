/*
 * Lends out HTTP clients for one destination and runs each request on a borrowed one, with a
 * second run on a new client if the first throws. The lease lasts for both runs, so a retry takes
 * no second place in the pool.
 */
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include "server/platform/yt_backend/make_client.hpp"

#include <exception>

namespace Pavona::YtBackend {

namespace {

Core::PoolSettings settings(std::int32_t capacity, Core::Duration timeout) {
  Core::PoolSettings s;
  s.initial_size = 0;
  // A capacity of 0 or less still allows one client, though capacity() reports the number as
  // given.
  s.max_size = static_cast<std::size_t>(capacity > 0 ? capacity : 1);
  s.max_idle_size = s.max_size;
  s.checkout_timeout = timeout;
  s.retry_attempts = 1;
  s.retry_delay = std::chrono::milliseconds(200);
  return s;
}

}  // namespace

// The factory holds its own copy of the address, so it does not depend on this object staying in
// place.
YoutubeConnectionPool::YoutubeConnectionPool(Web::Url url, std::int32_t capacity, Core::Duration timeout)
    : url_(std::move(url)),
      capacity_(capacity),
      timeout_(timeout),
      pool_(settings(capacity, timeout), [url = url_]() { return make_client(url, true); }) {}

void YoutubeConnectionPool::close_idle(Core::Duration quiet) {
  pool_.each_idle_for(quiet, [](HttpClient::Client& client) { client.close_idle(); });
}

Core::Task<void> YoutubeConnectionPool::client(Request request) {
  auto lease = co_await pool_.checkout();
  if (!lease->connected()) {
    std::optional<HttpClient::ProxySettings> proxy = configured_proxy();
    if (proxy) co_await lease->configure_proxy(std::move(proxy));
  }

  // A handler cannot contain co_await, so the failure is only noted there and the retry runs after
  // it.
  bool failed = false;
  try {
    co_await request(*lease);
  } catch (...) {
    failed = true;
  }
  if (!failed) co_return;

  lease->close();
  std::unique_ptr<HttpClient::Client> fresh = co_await make_client(url_, true);
  *lease = std::move(*fresh);
  co_await request(*lease);
}

}  // namespace Pavona::YtBackend
