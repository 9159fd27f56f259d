#pragma once
// One PostgreSQL connection driven by the loop: libpq's asynchronous API with the socket
// awaited on the loop, so no call here blocks the loop thread.
//
// Every statement is sent with its values as parameters ($1, $2, ...). Each statement has a
// deadline (`query_timeout`); when it passes, the statement is cancelled (the cancel request
// goes out from the blocking pool), its end is awaited a little longer, and TimeoutError is
// thrown; a connection whose statement does not end even then is given up. A statement
// rejected by the server throws Pg::Error; a lost connection throws ConnectionError and
// leaves the connection unusable.
#include "server/base/core/task.hpp"
#include "server/base/pg/param.hpp"
#include "server/base/pg/result.hpp"
#include "server/base/pg/statements.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Pg {

struct ConnectionSettings {
  // A postgres:// or postgresql:// URL (or key=value string) that libpq understands.
  std::string conninfo;
  Core::Duration connect_timeout = std::chrono::seconds(10);
  Core::Duration query_timeout = std::chrono::seconds(30);
  // Keep each distinct statement prepared on the connection and reuse it.
  bool prepared_statements = false;
};

struct Notification {
  std::string channel;
  std::string payload;
};

class Connection : public Statements<Connection> {
 public:
  // Connects; throws ConnectionError with libpq's message ("connection to server at ...
  // failed: Connection refused ...") or after `connect_timeout`.
  static Core::Task<std::unique_ptr<Connection>> open(ConnectionSettings settings);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // query, exec and exec_params come from Statements.
  Core::Task<Result> query_params(std::string sql, std::vector<Param> params);

  // Runs a text of several statements at once (a schema file). It takes no values; the first
  // failing statement's error is thrown.
  Core::Task<void> execute_script(std::string sql);

  // LISTEN on `channel`, quoted as an identifier whatever it holds.
  Core::Task<void> listen(std::string channel);
  // The next notification for a channel this connection listens on, in arrival order;
  // nothing when `deadline` passes first.
  Core::Task<std::optional<Notification>> next_notification(Core::Deadline deadline);

  // Whether the pool may hand this connection out: open, not inside a statement or a
  // transaction, and not closed by the server meanwhile (checked without waiting). The first
  // call after a statement ended does not look at the socket, which that statement has just
  // read to its end; later calls read whatever the server sent since.
  bool is_usable();
  // Lost, or left inside a statement (its awaiting coroutine was cancelled).
  bool is_broken() const;
  bool in_transaction() const;
  int backend_pid() const;
  std::string quote_identifier(std::string_view name) const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace Pavona::Pg
