#pragma once
// The database pool: connections to one PostgreSQL database shared by every coroutine of the
// server. A statement run on the pool checks a connection out for its own duration; a
// transaction holds one connection until it ends.
#include "server/base/core/resource_pool.hpp"
#include "server/base/core/task.hpp"
#include "server/base/pg/connection.hpp"
#include "server/base/pg/database_url.hpp"
#include "server/base/pg/statements.hpp"
#include "server/base/pg/transaction.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Pg {

class Pool : public Statements<Pool> {
 public:
  using Lease = ConnectionLease;

  // Opens the pool and makes its initial connections at once, so that an unreachable or
  // refusing database fails here: ConnectionError with libpq's reason (after the URL's
  // retries). A bad URL fails with ConnectionError too.
  static Core::Task<Pool> open(std::string_view url) { return open(DatabaseUrl::parse(url)); }
  static Core::Task<Pool> open(DatabaseUrl url);

  // A connection of its own until the lease dies; Pg::CheckoutTimeout when none frees up in time.
  Core::Task<Lease> checkout();

  // A statement on a connection of its own for its duration; query, exec and exec_params
  // come from Statements.
  Core::Task<Result> query_params(std::string sql, std::vector<Param> params);
  Core::Task<void> execute_script(std::string sql);

  Core::Task<Transaction> begin();

  // Runs `body` between BEGIN and COMMIT on one connection; when it throws, ROLLBACK and the
  // body's exception goes on. Takes the body by reference so that it is a named local (a
  // lambda made inside the co_await expression is destroyed twice by g++ 12):
  //   auto body = [&](Pg::Connection& c) -> Core::Task<void> { ... };
  //   co_await pool.transaction(body);
  template <class Body>
  Core::Task<void> transaction(Body& body) {
    Transaction tx = co_await begin();
    std::exception_ptr failure;
    try {
      co_await body(tx.connection());
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      try {
        co_await tx.rollback();
      } catch (const std::exception&) {
        // The body's error is the one worth reporting; a lost connection is dropped anyway.
      }
      std::rethrow_exception(failure);
    }
    co_await tx.commit();
  }

  // Connections alive (idle or checked out) and idle.
  std::size_t size() const { return connections_.size(); }
  std::size_t idle() const { return connections_.idle(); }
  const DatabaseUrl& url() const { return url_; }

 private:
  explicit Pool(DatabaseUrl url);

  DatabaseUrl url_;
  Core::ResourcePool<Connection> connections_;
};

}  // namespace Pavona::Pg
