#pragma once
// One transaction holding one pooled connection from BEGIN to COMMIT or ROLLBACK.
#include "server/base/core/resource_pool.hpp"
#include "server/base/core/task.hpp"
#include "server/base/pg/connection.hpp"

namespace Pavona::Pg {

using ConnectionLease = Core::ResourcePool<Connection>::Lease;

// A Transaction that dies neither committed nor rolled back (its coroutine threw) is rolled
// back in the background, and its connection returns to the pool after that; a broken
// connection is dropped instead.
class Transaction {
 public:
  // Sends BEGIN on the leased connection.
  static Core::Task<Transaction> begin(ConnectionLease lease);

  Transaction(Transaction&&) noexcept = default;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // The transaction's connection: statements run on it belong to the transaction.
  Connection& connection() { return *lease_; }
  Connection* operator->() { return &*lease_; }

  // Both end the transaction and give the connection back.
  Core::Task<void> commit();
  Core::Task<void> rollback();

 private:
  explicit Transaction(ConnectionLease lease) : lease_(std::move(lease)) {}
  Core::Task<void> finish(const char* statement);

  ConnectionLease lease_;
};

}  // namespace Pavona::Pg
