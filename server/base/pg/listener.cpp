/*
 * Owns one connection and forwards LISTEN and the wait for notifications to it.
 */
#include "server/base/pg/listener.hpp"

#include "server/base/pg/database_url.hpp"

#include <utility>

namespace Pavona::Pg {

// Not a coroutine itself: the URL is parsed during the call, so a bad one throws here and not at
// the co_await, and `url` need not outlive the call.
Core::Task<Listener> Listener::open(std::string_view url) { return open(DatabaseUrl::parse(url).connection); }

Core::Task<Listener> Listener::open(ConnectionSettings settings) {
  std::unique_ptr<Connection> connection = co_await Connection::open(std::move(settings));
  co_return Listener(std::move(connection));
}

Core::Task<void> Listener::listen(std::string channel) { co_await connection_->listen(std::move(channel)); }

Core::Task<std::optional<Notification>> Listener::next(Core::Deadline deadline) {
  std::optional<Notification> notification = co_await connection_->next_notification(deadline);
  co_return notification;
}

}  // namespace Pavona::Pg
