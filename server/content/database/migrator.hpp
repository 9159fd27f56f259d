#pragma once
// Brings a database up to the server's schema with the numbered migrations: creates
// `pavona_migrations` when it is missing, then applies, in version order, every migration
// whose version is not recorded there, each in its own transaction. Before each it writes
// "Running migration: <type name>" on its output; when none was pending, "No migrations to
// run.". A failing migration rolls back and its Pg::Error propagates; those before it stay
// applied, so a later run resumes with it.
#include "server/base/core/task.hpp"
#include "server/content/database/migration.hpp"

#include <iosfwd>
#include <vector>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database {

class Migrator {
 public:
  // Over MIGRATION_CLASSES, writing to standard output.
  explicit Migrator(Pg::Pool& db);
  Migrator(Pg::Pool& db, std::vector<MigrationClass> classes, std::ostream& out);

  Core::Task<void> migrate();

 private:
  Pg::Pool& db_;
  std::vector<MigrationClass> classes_;
  std::ostream& out_;
};

}  // namespace Pavona::Database
