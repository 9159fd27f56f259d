#include "server/base/pg/transaction.hpp"

#include "server/base/core/loop.hpp"

#include <exception>

namespace Pavona::Pg {

namespace {

Core::Task<void> roll_back(ConnectionLease lease) {
  bool failed = false;
  try {
    co_await lease->exec("ROLLBACK");
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) lease.discard();
}

}  // namespace

Core::Task<Transaction> Transaction::begin(ConnectionLease lease) {
  Transaction transaction(std::move(lease));
  co_await transaction.lease_->exec("BEGIN");
  co_return transaction;
}

Transaction::~Transaction() {
  if (!lease_) return;
  if (lease_->is_broken()) {
    lease_.discard();
    return;
  }
  Core::spawn(roll_back(std::move(lease_)), "Pg: rollback");
}

Core::Task<void> Transaction::commit() { co_await finish("COMMIT"); }

Core::Task<void> Transaction::rollback() { co_await finish("ROLLBACK"); }

Core::Task<void> Transaction::finish(const char* statement) {
  // Whatever the outcome the transaction is over: a failed COMMIT has rolled back, and a
  // connection lost on the way is dropped when the lease goes.
  ConnectionLease lease = std::move(lease_);
  co_await lease->exec(statement);
}

}  // namespace Pavona::Pg
