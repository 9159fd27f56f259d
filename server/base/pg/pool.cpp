/*
 * Puts the generic resource pool to work on PostgreSQL connections. Statements and transactions
 * alike get their connection through checkout, which also translates the pool's time-out error.
 */
#include "server/base/pg/pool.hpp"

#include "server/base/pg/error.hpp"

#include <utility>

namespace Pavona::Pg {

namespace {

Core::ResourcePool<Connection> make_connections(const DatabaseUrl& url) {
  // Captures a copy of the settings, so the factory does not depend on where the Pool's own url_
  // lives after a move.
  Core::ResourcePool<Connection>::Factory factory = [settings = url.connection] { return Connection::open(settings); };
  Core::ResourcePool<Connection>::Check usable = [](Connection& c) { return c.is_usable(); };
  return Core::ResourcePool<Connection>(url.pool, std::move(factory), std::move(usable));
}

}  // namespace

// connections_ is built from url_, so url_ must stay declared first in the class.
Pool::Pool(DatabaseUrl url) : url_(std::move(url)), connections_(make_connections(url_)) {}

Core::Task<Pool> Pool::open(DatabaseUrl url) {
  Pool pool(std::move(url));
  co_await pool.connections_.fill();
  co_return pool;
}

Core::Task<Pool::Lease> Pool::checkout() {
  try {
    Lease lease = co_await connections_.checkout();
    co_return lease;
  } catch (const Core::CheckoutTimeout& timeout) {
    // Rethrown as this namespace's type, so that callers catching Pg::Error or ConnectionError see
    // it.
    throw CheckoutTimeout(timeout.what());
  }
}

Core::Task<Result> Pool::query_params(std::string sql, std::vector<Param> params) {
  // The lease is a local of the coroutine, so the connection stays checked out until the result
  // has arrived or an exception leaves.
  Lease lease = co_await checkout();
  Result result = co_await lease->query_params(std::move(sql), std::move(params));
  co_return result;
}

Core::Task<void> Pool::execute_script(std::string sql) {
  Lease lease = co_await checkout();
  co_await lease->execute_script(std::move(sql));
}

Core::Task<Transaction> Pool::begin() {
  Lease lease = co_await checkout();
  Transaction transaction = co_await Transaction::begin(std::move(lease));
  co_return transaction;
}

}  // namespace Pavona::Pg
