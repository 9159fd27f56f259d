#include "server/base/pg/connection.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/resource_pool.hpp"
#include "server/base/pg/conninfo.hpp"
#include "server/base/pg/conninfo_secrets.hpp"
#include "server/base/pg/error.hpp"
#include "server/base/pg/socket_wait.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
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

// A cancel request on its way to the server.
struct CancelRequest {
  bool delivered = false;
  Core::Event done;
};

// PQcancel opens a connection of its own and blocks until the server has taken the request,
// so it runs off the loop.
Core::Task<void> send_cancel(PGcancel* handle, std::shared_ptr<CancelRequest> request) {
  auto send = [handle] {
    char reason[256];
    PQcancel(handle, reason, sizeof reason);
    PQfreeCancel(handle);
  };
  co_await Core::run_blocking(std::move(send));
  request->delivered = true;
  request->done.notify_all();
}

std::string trimmed_message(const char* text) {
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
  // What every message built from libpq's text leaves out.
  ConninfoSecrets secrets{""};
  PGconn* conn = nullptr;
  std::unique_ptr<SocketWait> socket;
  bool broken = false;
  bool in_flight = false;
  // The last statement's answer was read to its end and nothing has looked at the socket
  // since: is_usable need not look either.
  bool read_to_end = false;
  std::deque<Notification> notifications;
  std::unordered_map<std::string, std::string> statements;  // statement and types -> name
  std::uint64_t statement_count = 0;
  std::string statement_key;  // reused to look statements up without an allocation each time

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

  std::string libpq_text(const char* text) const { return secrets.redact(trimmed_message(text)); }

  [[noreturn]] void lose() {
    broken = true;
    throw ConnectionError(libpq_text(PQerrorMessage(conn)));
  }

  void take_notifications() {
    while (PGnotify* n = PQnotifies(conn)) {
      notifications.push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
      PQfreemem(n);
    }
  }

  void check_ready() const {
    if (broken || PQstatus(conn) != CONNECTION_OK) throw ConnectionError("The connection to PostgreSQL was lost");
    if (in_flight) throw Error("Another statement is still running on this connection");
  }

  // After a failed send: the connection is gone, or libpq refused the statement.
  [[noreturn]] void send_failed() {
    if (PQstatus(conn) != CONNECTION_OK) lose();
    throw Error(libpq_text(PQerrorMessage(conn)));
  }

  // Sends what libpq still holds after a PQflush that returned `pending`. True once all is
  // sent, false when the deadline passes first.
  Core::Task<bool> flush(int pending, Core::Deadline deadline) {
    for (;;) {
      if (pending == 0) co_return true;
      if (pending < 0) lose();
      // Reading while writing keeps a server that answers early from stalling the send.
      if (!socket->ready(SocketWait::kRead)) {
        const bool ready = co_await socket->wait(SocketWait::kReadOrWrite, deadline);
        if (!ready) co_return false;
      }
      if (PQconsumeInput(conn) == 0) lose();
      take_notifications();
      pending = PQflush(conn);
    }
  }

  // What the server answered to one exchange: the first error it reported and the last result.
  struct Answer {
    ResultHandle error;
    ResultHandle last;
  };

  // Reads results until libpq has the whole answer. `look_first` says whether the socket may
  // hold data that no wait would be woken for (an earlier read may have stopped short); right
  // after a send it does not, as the answer is still to come. False when the deadline passes
  // first.
  Core::Task<bool> collect(Core::Deadline deadline, bool look_first, Answer& answer) {
    for (;;) {
      while (PQisBusy(conn)) {
        const bool waiting = !look_first || !socket->ready(SocketWait::kRead);
        if (waiting) {
          const bool ready = co_await socket->wait(SocketWait::kRead, deadline);
          if (!ready) co_return false;
        }
        // One read takes what fits in libpq's buffer; more of a long answer may wait behind it.
        look_first = true;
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
      const bool failed = status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE;
      if (failed && !answer.error)
        answer.error = std::move(result);
      else
        answer.last = std::move(result);
    }
  }

  // Sends a cancel request and waits for the statement to end; gives the connection up when
  // it does not. The statement may end on its own before the request arrives; the request
  // would then cancel whatever runs next, so the connection is not handed on before the
  // server has taken it.
  Core::Task<void> cancel() {
    const Core::Deadline grace = Core::after(kCancelGrace);
    std::shared_ptr<CancelRequest> request;
    if (PGcancel* handle = PQgetCancel(conn)) {
      request = std::make_shared<CancelRequest>();
      Core::spawn(send_cancel(handle, request), "PostgreSQL: cancel");
    }
    bool ended = false;
    try {
      Answer rest;
      ended = co_await flush(PQflush(conn), grace);
      if (ended) ended = co_await collect(grace, true, rest);
    } catch (const Error&) {
      ended = false;
    }
    if (ended && request && !request->delivered) ended = co_await request->done.wait(grace);
    if (ended)
      in_flight = false;
    else
      broken = true;
  }

  // Waits for the answer to what was just sent. Returns the last result; throws the first
  // error the server reported.
  Core::Task<Result> exchange(Core::Deadline deadline) {
    in_flight = true;
    Answer answer;
    bool done = true;
    const int pending = PQflush(conn);
    if (pending != 0) done = co_await flush(pending, deadline);
    if (done) done = co_await collect(deadline, pending != 0, answer);
    if (!done) {
      co_await cancel();
      throw Core::TimeoutError("PostgreSQL statement timed out after " + Core::format_seconds(settings.query_timeout) +
                               " seconds");
    }
    in_flight = false;
    read_to_end = true;
    if (PQstatus(conn) != CONNECTION_OK) broken = true;
    if (const PGresult* r = answer.error.get()) {
      std::string message = field(r, PG_DIAG_MESSAGE_PRIMARY);
      if (message.empty()) message = libpq_text(PQresultErrorMessage(r));
      std::string sqlstate = field(r, PG_DIAG_SQLSTATE);
      std::string detail = field(r, PG_DIAG_MESSAGE_DETAIL);
      std::string hint = field(r, PG_DIAG_MESSAGE_HINT);
      if (broken) throw ConnectionError(message, std::move(sqlstate), std::move(detail), std::move(hint));
      throw Error(message, std::move(sqlstate), std::move(detail), std::move(hint));
    }
    if (!answer.last) co_return Result(PQmakeEmptyPGresult(conn, PGRES_COMMAND_OK));
    co_return Result(answer.last.release());
  }

  // The name under which `sql` with these parameter types is prepared on this connection, if
  // it is.
  const std::string* prepared(const std::string& sql, const std::vector<Oid>& types) {
    std::string& key = statement_key;
    key.assign(sql);
    key += '\0';
    for (Oid type : types) {
      char digits[16];
      const auto written = std::to_chars(digits, digits + sizeof digits, type);
      key.append(digits, written.ptr);
      key += ',';
    }
    auto known = statements.find(key);
    return known == statements.end() ? nullptr : &known->second;
  }

  // Prepares `sql` under a new name and files it under the key that prepared() has just
  // looked for in vain.
  Core::Task<std::string> prepare(const std::string& sql, const std::vector<Oid>& types, Core::Deadline deadline) {
    std::string key = statement_key;
    std::string name = "nimbrel_" + std::to_string(++statement_count);
    const int sent = PQsendPrepare(conn, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data());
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
  impl->secrets = params.secrets();
  const Core::Duration timeout = params.connect_timeout().value_or(impl->settings.connect_timeout);
  const Core::Deadline deadline = Core::after(timeout);

  // libpq resolves host names inside these calls, so they run off the loop.
  auto start = [&params] { return PQconnectStartParams(params.keywords(), params.values(), 0); };
  impl->conn = co_await Core::run_blocking(std::move(start));
  if (!impl->conn) throw ConnectionError("out of memory");
  PGconn* conn = impl->conn;
  if (PQstatus(conn) == CONNECTION_BAD) throw ConnectionError(impl->libpq_text(PQerrorMessage(conn)));

  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) throw ConnectionError(impl->libpq_text(PQerrorMessage(conn)));
    // The socket may change between steps while libpq tries the next address.
    if (PQsocket(conn) < 0) throw ConnectionError(impl->libpq_text(PQerrorMessage(conn)));
    SocketWait step_socket(PQsocket(conn));
    const auto events = state == PGRES_POLLING_READING ? SocketWait::kRead : SocketWait::kWrite;
    if (!step_socket.ready(events)) {
      const bool ready = co_await step_socket.wait(events, deadline);
      if (!ready) throw ConnectionError("Connection timed out after " + Core::format_seconds(timeout) + " seconds");
    }
    auto step = [conn] { return PQconnectPoll(conn); };
    state = co_await Core::run_blocking(std::move(step));
  }
  if (PQsetnonblocking(conn, 1) != 0) throw ConnectionError(impl->libpq_text(PQerrorMessage(conn)));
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
    const int sent = PQsendQueryParams(d.conn, sql.c_str(), count, types.data(), values.data(), nullptr, nullptr, 0);
    if (!sent) d.send_failed();
    Result result = co_await d.exchange(deadline);
    co_return result;
  }

  std::string name;
  if (const std::string* known = d.prepared(sql, types))
    name = *known;
  else
    name = co_await d.prepare(sql, types, deadline);
  const int sent = PQsendQueryPrepared(d.conn, name.c_str(), count, values.data(), nullptr, nullptr, 0);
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
    // Notifications arrive between statements, when nothing waits for them.
    if (!d.socket->ready(SocketWait::kRead)) {
      const bool ready = co_await d.socket->wait(SocketWait::kRead, deadline);
      if (!ready) co_return std::nullopt;
    }
    d.read_to_end = false;
    if (PQconsumeInput(d.conn) == 0) d.lose();
    d.take_notifications();
  }
}

bool Connection::is_usable() {
  Impl& d = *impl_;
  if (is_broken() || PQtransactionStatus(d.conn) != PQTRANS_IDLE) return false;
  // Right after a statement (a lease given back) its answer has just been read to its end;
  // the look below is left to the next call, at checkout, when time has passed.
  if (std::exchange(d.read_to_end, false)) return true;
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
  if (!quoted) throw Error(impl_->libpq_text(PQerrorMessage(impl_->conn)));
  std::string out = quoted;
  PQfreemem(quoted);
  return out;
}

}  // namespace Pavona::Pg
