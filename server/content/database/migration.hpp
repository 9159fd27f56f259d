#pragma once
// One numbered step of the schema (migrations.hpp lists them). A migration is applied at most
// once per instance: its statements and the record of its version in `pavona_migrations`
// commit together or not at all.
#include "server/base/core/task.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
class Connection;
class Result;
}  // namespace Pavona::Pg

namespace Pavona::Database {

class Migration {
 public:
  Migration(const Migration&) = delete;
  Migration& operator=(const Migration&) = delete;
  virtual ~Migration() = default;

  std::int64_t version() const { return version_; }
  // The full type name, e.g. "Pavona::Database::Migrations::CreateChannelsTable".
  const std::string& name() const { return name_; }
  bool applied() const { return applied_; }

  // Checks out a connection and runs `up` and the record of the version in one transaction;
  // does nothing when this instance applied already. A failing statement rolls both back
  // and its Pg::Error propagates.
  Core::Task<void> apply();

  // The migration's statements on `db`, in order; the result of the last one.
  virtual Core::Task<Pg::Result> up(Pg::Connection& db) = 0;

 protected:
  Migration(Pg::Pool& db, std::int64_t version, std::string name);

  // Runs `statements` (one at least) on `db` one after another; the result of the last one.
  static Core::Task<Pg::Result> run_in_order(Pg::Connection& db, std::vector<std::string_view> statements);

 private:
  Pg::Pool& db_;
  std::int64_t version_;
  std::string name_;
  bool applied_ = false;
};

// A migration class as the migrator's list holds it: what makes one over a pool.
using MigrationClass = std::unique_ptr<Migration> (*)(Pg::Pool& db);

template <class M>
std::unique_ptr<Migration> make_migration(Pg::Pool& db) {
  return std::make_unique<M>(db);
}

}  // namespace Pavona::Database
