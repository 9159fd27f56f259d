#pragma once
// A pool of HTTP clients for one destination on the platform (its web host, an image host).
// The pool starts empty; clients are made on demand by make_client (with the forced address
// family and the configured proxy), kept idle after use up to `capacity`, and closed beyond it.
//
// Copies share the same clients, and the same reads under way.
#include "server/base/core/resource_pool.hpp"
#include "server/base/core/shared_reads.hpp"
#include "server/base/core/task.hpp"
#include "server/base/web/url.hpp"
#include "server/platform/http_client/client.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Pavona::YtBackend {

class YoutubeConnectionPool {
 public:
  // One request on a borrowed client, from sending to reading the answer's body.
  using Request = std::function<Core::Task<void>(HttpClient::Client&)>;

  // Makes no client. `timeout` bounds a checkout.
  YoutubeConnectionPool(Web::Url url, std::int32_t capacity, Core::Duration timeout = std::chrono::seconds(5));

  const Web::Url& url() const { return url_; }
  std::int32_t capacity() const { return capacity_; }
  Core::Duration timeout() const { return timeout_; }

  // Borrows a client, runs `request` with it and gives the client back.
  //  - Waits for a free client at most `timeout`, then throws Core::CheckoutTimeout
  //    ("Could not check out a connection in 5.0 seconds") without running the request.
  //  - With a configured proxy, a borrowed client without an open connection gets the proxy
  //    put on first; a failure of that reaches the caller.
  //  - When `request` fails in any way, the client is closed and replaced by a new one, on
  //    which `request` runs once more; the first failure is not reported, a second one
  //    reaches the caller. The replacement takes the place of the old client in the pool.
  // The request may run twice, so it must start afresh each time (build its Request inside).
  // Bind a capturing lambda to a named local before passing it here.
  Core::Task<void> client(Request request);

  // Clients alive (idle, lent out or being made) and idle.
  std::size_t size() const { return pool_.size(); }
  std::size_t idle() const { return pool_.idle(); }

  // Closes the connections of the clients that have been idle for `quiet` or longer: a burst
  // leaves many, each holding its TLS state and buffers, and the platform drops idle ones in
  // time anyway. The clients stay; one that is used again connects anew.
  void close_idle(Core::Duration quiet);

  // The reads of this destination under way, which askers of the same answer share
  // (Core::shared_read): the pool's own exchanges and the readers' over them.
  Core::SharedReads& reads() { return reads_; }

 private:
  Web::Url url_;
  std::int32_t capacity_;
  Core::Duration timeout_;
  Core::ResourcePool<HttpClient::Client> pool_;
  Core::SharedReads reads_;
};

}  // namespace Pavona::YtBackend
