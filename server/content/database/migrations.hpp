#pragma once
// The schema migrations, versions 1 to 10. Every statement that creates something carries
// IF NOT EXISTS (the type of version 8 is looked up first), so a database whose tables the
// table check made takes them all without error.
#include "server/content/database/migration.hpp"

#include <vector>

namespace Pavona::Database::Migrations {

// Version 1.
class CreateChannelsTable final : public Migration {
 public:
  explicit CreateChannelsTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 2; unlogged.
class CreateVideosTable final : public Migration {
 public:
  explicit CreateVideosTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 3.
class CreateChannelVideosTable final : public Migration {
 public:
  explicit CreateChannelVideosTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 4.
class CreateUsersTable final : public Migration {
 public:
  explicit CreateUsersTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 5.
class CreateSessionIdsTable final : public Migration {
 public:
  explicit CreateSessionIdsTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 6.
class CreateNoncesTable final : public Migration {
 public:
  explicit CreateNoncesTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 7.
class CreateAnnotationsTable final : public Migration {
 public:
  explicit CreateAnnotationsTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 8; creates the type `privacy` first when it is absent.
class CreatePlaylistsTable final : public Migration {
 public:
  explicit CreatePlaylistsTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 9.
class CreatePlaylistVideosTable final : public Migration {
 public:
  explicit CreatePlaylistVideosTable(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

// Version 10.
class MakeVideosUnlogged final : public Migration {
 public:
  explicit MakeVideosUnlogged(Pg::Pool& db);
  Core::Task<Pg::Result> up(Pg::Connection& db) override;
};

}  // namespace Pavona::Database::Migrations

namespace Pavona::Database {

// The migrations in version order, as the migrator runs them.
const std::vector<MigrationClass>& MIGRATION_CLASSES();

}  // namespace Pavona::Database
