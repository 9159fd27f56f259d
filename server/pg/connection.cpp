#include "server/pg/connection.hpp"

#include "server/core/blocking.hpp"
#include "server/core/loop.hpp"
#include "server/pg/conninfo.hpp"
#include "server/pg/error.hpp"
#include "server/core/resource_pool.hpp"
#include "server/pg/socket_wait.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <deque>
#include <exception>
#include <unordered_map>
#include <utility>

namespace Pavona::Pg {

namespace {

using namespace std::chrono_literals;

// How long a cancelled statement may take to end before its connection is given up.
constexpr Core::Duration kCancelGrace = 5s;

struct ClearResult {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultHandle = std::unique_ptr<PGresult, ClearResult>;

std::string trimmed(const char* text) {
  std::string out = text ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string field(const PGresult* r, int code) {
  const char* value = PQresultErrorField(r, code);
  return value ? value : "";
}

}  // namespace

struct Connection::Impl {
  ConnectionSettings settings;
  PGconn* conn = nullptr;
  std::unique_ptr<SocketWait> socket;
  bool broken = false;
  bool in_flight = false;
  std::deque<Notification> notifications;
  std::unordered_map<std::string, std::string> statements;  // statement and types -> name
  std::uint64_t statement_count = 0;

  ~Impl() {
    socket.reset();
    if (conn) PQfinish(conn);
  }

  // libpq prints notices ("relation ... already exists, skipping") on standard error unless
  // told otherwise; they are of no use to the server's operator. A FATAL one arriving outside
  // a statement is the server's last word before it closes an idle session
  // (pg_terminate_backend, shutdown): the connection is as good as lost.
  static void on_notice(void* self, const PGresult* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    const std::string_view level = severity ? severity : "";
    if (level == "FATAL" || level == "PANIC") static_cast<Impl*>(self)->broken = true;
  }

  [[noreturn]] void lose() {
    broken = true;
    throw ConnectionError(trimmed(PQerrorMessage(conn)));
  }

  void take_notifications() {
    while (PGnotify* n = PQnotifies(conn)) {
      notifications.push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
      PQfreemem(n);
    }
  }

  void check_ready() const {
    if (broken || PQstatus(conn) != CONNECTION_OK)
      throw ConnectionError("The connection to PostgreSQL was lost");
    if (in_flight) throw Error("Another statement is still running on this connection");
  }

  // After a failed send: the connection is gone, or libpq refused the statement.
  [[noreturn]] void send_failed() {
    if (PQstatus(conn) != CONNECTION_OK) lose();
    throw Error(trimmed(PQerrorMessage(conn)));
  }

  Core::Task<bool> flush(Core::Deadline deadline) {
    for (;;) {
      const int pending = PQflush(conn);
      if (pending == 0) co_return true;
      if (pending < 0) lose();
      // Reading while writing keeps a server that answers early from stalling the send.
      const bool ready = co_await socket->wait(SocketWait::kReadOrWrite, deadline);
      if (!ready) co_return false;
      if (PQconsumeInput(conn) == 0) lose();
      take_notifications();
    }
  }

  Core::Task<bool> collect(Core::Deadline deadline, std::vector<ResultHandle>& results) {
    for (;;) {
      while (PQisBusy(conn)) {
        const bool ready = co_await socket->wait(SocketWait::kRead, deadline);
        if (!ready) co_return false;
        // On a lost connection libpq turns what it still has into results; read those.
        if (PQconsumeInput(conn) == 0) broken = true;
        take_notifications();
        if (broken && PQisBusy(conn)) lose();
      }
      PGresult* next = PQgetResult(conn);
      if (!next) co_return true;
      ResultHandle result(next);
      const ExecStatusType status = PQresultStatus(next);
      if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
        broken = true;
        throw Error("COPY is not supported on this connection");
      }
      results.push_back(std::move(result));
    }
  }

  // Sends a cancel request and waits for the statement to end; gives the connection up when
  // it does not.
  Core::Task<void> cancel() {
    const Core::Deadline grace = Core::after(kCancelGrace);
    if (PGcancel* handle = PQgetCancel(conn)) {
      // PQcancel opens a connection of its own and blocks. It is not awaited: the statement's
      // end, or the grace period, is what counts.
      auto send = [handle] {
        char reason[256];
        PQcancel(handle, reason, sizeof reason);
        PQfreeCancel(handle);
      };
      Core::spawn(Core::run_blocking(std::move(send)), "PostgreSQL: cancel");
    }
    bool ended = false;
    try {
      std::vector<ResultHandle> rest;
      ended = co_await flush(grace);
      if (ended) ended = co_await collect(grace, rest);
    } catch (const Error&) {
      ended = false;
    }
    if (ended)
      in_flight = false;
    else
      broken = true;
  }

  // Waits for the answer to what was just sent. Returns the last result; throws the first
  // error the server reported.
  Core::Task<Result> exchange(Core::Deadline deadline) {
    in_flight = true;
    std::vector<ResultHandle> results;
    bool done = co_await flush(deadline);
    if (done) done = co_await collect(deadline, results);
    if (!done) {
      co_await cancel();
      throw Core::TimeoutError("PostgreSQL statement timed out after " +
                               Core::format_seconds(settings.query_timeout) + " seconds");
    }
    in_flight = false;
    if (PQstatus(conn) != CONNECTION_OK) broken = true;
    for (const ResultHandle& r : results) {
      const ExecStatusType status = PQresultStatus(r.get());
      if (status != PGRES_FATAL_ERROR && status != PGRES_BAD_RESPONSE) continue;
      std::string message = field(r.get(), PG_DIAG_MESSAGE_PRIMARY);
      if (message.empty()) message = trimmed(PQresultErrorMessage(r.get()));
      std::string sqlstate = field(r.get(), PG_DIAG_SQLSTATE);
      std::string detail = field(r.get(), PG_DIAG_MESSAGE_DETAIL);
      std::string hint = field(r.get(), PG_DIAG_MESSAGE_HINT);
      if (broken) throw ConnectionError(message, std::move(sqlstate), std::move(detail), std::move(hint));
      throw Error(message, std::move(sqlstate), std::move(detail), std::move(hint));
    }
    if (results.empty()) co_return Result(PQmakeEmptyPGresult(conn, PGRES_COMMAND_OK));
    co_return Result(results.back().release());
  }

  Core::Task<std::string> prepare(const std::string& sql, const std::vector<Oid>& types,
                                  Core::Deadline deadline) {
    std::string key = sql;
    key += '\0';
    for (Oid type : types) key += std::to_string(type) + ",";
    if (auto known = statements.find(key); known != statements.end()) co_return known->second;
    std::string name = "nimbrel_" + std::to_string(++statement_count);
    const int sent = PQsendPrepare(conn, name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                                   types.data());
    if (!sent) send_failed();
    co_await exchange(deadline);
    statements.emplace(std::move(key), name);
    co_return name;
  }

  void forget(const std::string& name) {
    for (auto it = statements.begin(); it != statements.end(); ++it) {
      if (it->second != name) continue;
      statements.erase(it);
      return;
    }
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() = default;

Core::Task<std::unique_ptr<Connection>> Connection::open(ConnectionSettings settings) {
  auto impl = std::make_unique<Impl>();
  impl->settings = std::move(settings);
  const ConnectParams params(impl->settings.conninfo);
  const Core::Duration timeout = params.connect_timeout().value_or(impl->settings.connect_timeout);
  const Core::Deadline deadline = Core::after(timeout);

  // libpq resolves host names inside these calls, so they run off the loop.
  auto start = [&params] { return PQconnectStartParams(params.keywords(), params.values(), 0); };
  impl->conn = co_await Core::run_blocking(std::move(start));
  if (!impl->conn) throw ConnectionError("out of memory");
  PGconn* conn = impl->conn;
  if (PQstatus(conn) == CONNECTION_BAD) throw ConnectionError(trimmed(PQerrorMessage(conn)));

  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) throw ConnectionError(trimmed(PQerrorMessage(conn)));
    // The socket may change between steps while libpq tries the next address.
    if (PQsocket(conn) < 0) throw ConnectionError(trimmed(PQerrorMessage(conn)));
    SocketWait step_socket(PQsocket(conn));
    const auto events = state == PGRES_POLLING_READING ? SocketWait::kRead : SocketWait::kWrite;
    const bool ready = co_await step_socket.wait(events, deadline);
    if (!ready)
      throw ConnectionError("Connection timed out after " + Core::format_seconds(timeout) + " seconds");
    auto step = [conn] { return PQconnectPoll(conn); };
    state = co_await Core::run_blocking(std::move(step));
  }
  if (PQsetnonblocking(conn, 1) != 0) throw ConnectionError(trimmed(PQerrorMessage(conn)));
  PQsetNoticeReceiver(conn, Impl::on_notice, impl.get());
  impl->socket = std::make_unique<SocketWait>(PQsocket(conn));
  co_return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

Core::Task<Result> Connection::query_params(std::string sql, std::vector<Param> params) {
  Impl& d = *impl_;
  d.check_ready();
  const Core::Deadline deadline = Core::after(d.settings.query_timeout);
  std::vector<Oid> types;
  std::vector<const char*> values;
  types.reserve(params.size());
  values.reserve(params.size());
  for (const Param& p : params) {
    types.push_back(p.type);
    values.push_back(p.value ? p.value->c_str() : nullptr);
  }
  const int count = static_cast<int>(params.size());
  if (!d.settings.prepared_statements) {
    const int sent = PQsendQueryParams(d.conn, sql.c_str(), count, types.data(), values.data(),
                                       nullptr, nullptr, 0);
    if (!sent) d.send_failed();
    Result result = co_await d.exchange(deadline);
    co_return result;
  }

  const std::string name = co_await d.prepare(sql, types, deadline);
  const int sent = PQsendQueryPrepared(d.conn, name.c_str(), count, values.data(), nullptr,
                                       nullptr, 0);
  if (!sent) d.send_failed();
  try {
    Result result = co_await d.exchange(deadline);
    co_return result;
  } catch (const Error& e) {
    // A prepared statement whose tables changed shape (ALTER TABLE) refuses to run with
    // "cached plan must not change result type"; outside a transaction it is simply
    // prepared again.
    if (e.sqlstate() != "0A000" || PQtransactionStatus(d.conn) != PQTRANS_IDLE) throw;
  }
  d.forget(name);
  Result result = co_await query_params(std::move(sql), std::move(params));
  co_return result;
}

Core::Task<std::uint64_t> Connection::exec_params(std::string sql, std::vector<Param> params) {
  Result result = co_await query_params(std::move(sql), std::move(params));
  co_return result.affected();
}

Core::Task<void> Connection::execute_script(std::string sql) {
  Impl& d = *impl_;
  d.check_ready();
  if (!PQsendQuery(d.conn, sql.c_str())) d.send_failed();
  co_await d.exchange(Core::after(d.settings.query_timeout));
}

Core::Task<void> Connection::listen(std::string channel) {
  std::string sql = "LISTEN " + quote_identifier(channel);
  std::vector<Param> none;
  co_await exec_params(std::move(sql), std::move(none));
}

Core::Task<std::optional<Notification>> Connection::next_notification(Core::Deadline deadline) {
  Impl& d = *impl_;
  for (;;) {
    if (!d.notifications.empty()) {
      Notification next = std::move(d.notifications.front());
      d.notifications.pop_front();
      co_return next;
    }
    d.check_ready();
    const bool ready = co_await d.socket->wait(SocketWait::kRead, deadline);
    if (!ready) co_return std::nullopt;
    if (PQconsumeInput(d.conn) == 0) d.lose();
    d.take_notifications();
  }
}

bool Connection::is_usable() {
  Impl& d = *impl_;
  if (is_broken() || PQtransactionStatus(d.conn) != PQTRANS_IDLE) return false;
  // A server that ends an idle session (pg_terminate_backend, shutdown) sends a FATAL
  // notice and closes the socket; whatever of that has arrived is read now, without waiting
  // (reading for notifications also hands the notice to on_notice).
  for (int round = 0; round < 4; ++round) {
    pollfd probe{PQsocket(d.conn), POLLIN, 0};
    if (::poll(&probe, 1, 0) <= 0) break;
    if (PQconsumeInput(d.conn) == 0) {
      d.broken = true;
      return false;
    }
    d.take_notifications();
  }
  return !is_broken();
}

bool Connection::is_broken() const {
  return impl_->broken || impl_->in_flight || PQstatus(impl_->conn) != CONNECTION_OK;
}

bool Connection::in_transaction() const {
  const PGTransactionStatusType status = PQtransactionStatus(impl_->conn);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

int Connection::backend_pid() const { return PQbackendPID(impl_->conn); }

std::string Connection::quote_identifier(std::string_view name) const {
  char* quoted = PQescapeIdentifier(impl_->conn, name.data(), name.size());
  if (!quoted) throw Error(trimmed(PQerrorMessage(impl_->conn)));
  std::string out = quoted;
  PQfreemem(quoted);
  return out;
}

}  // namespace Pavona::Pg
