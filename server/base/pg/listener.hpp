#pragma once
// LISTEN/NOTIFY on a connection of its own, outside the pool.
#include "server/base/core/task.hpp"
#include "server/base/pg/connection.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Pg {

class Listener {
 public:
  // Connects to the database of `url` (a database URL; the pool's options in it are
  // ignored). Throws ConnectionError as the pool does.
  static Core::Task<Listener> open(std::string_view url);
  static Core::Task<Listener> open(ConnectionSettings settings);

  // LISTEN on `channel`; any name is accepted and quoted as an identifier.
  Core::Task<void> listen(std::string channel);
  // The next notification on the channels listened on; nothing when `deadline` passes
  // first. ConnectionError when the connection is lost.
  Core::Task<std::optional<Notification>> next(Core::Deadline deadline);

 private:
  explicit Listener(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
  std::unique_ptr<Connection> connection_;
};

}  // namespace Pavona::Pg
