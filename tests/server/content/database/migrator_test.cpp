/*
 * Runs the migrator on empty, partly migrated and already filled databases and checks the schema,
 * the recorded versions and the printed lines. Helpers turn query results and output into lists of
 * strings, so most checks compare one list with another. A migration that fails on purpose shows
 * what is rolled back, and the last test compares the migrated schema with the one made from the
 * definition files.
 */
#include "server/content/database/migrator.hpp"

#include "server/base/config/config.hpp"
#include "server/base/pg/connection.hpp"
#include "server/base/pg/error.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/table_check.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace DatabaseTests;
namespace Database = Pavona::Database;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// In version order: index 0 is version 1 and index 9 is version 10, which `running_lines` relies
// on.
const std::vector<std::string> kClassNames = {
    "CreateChannelsTable",       "CreateVideosTable",  "CreateChannelVideosTable", "CreateUsersTable",
    "CreateSessionIdsTable",     "CreateNoncesTable",  "CreateAnnotationsTable",   "CreatePlaylistsTable",
    "CreatePlaylistVideosTable", "MakeVideosUnlogged",
};

// Half-open range of indexes: `running_lines(7, 10)` gives the lines for versions 8, 9 and 10.
std::vector<std::string> running_lines(std::size_t from, std::size_t to) {
  std::vector<std::string> lines;
  for (std::size_t i = from; i < to; ++i)
    lines.push_back("Running migration: Pavona::Database::Migrations::" + kClassNames[i]);
  return lines;
}

// The newline at the end of the text does not add an empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Takes the first column of each row, so a query with several values joins them into one text.
// `sql` is a view, and its text must live until the coroutine is done.
Task<std::vector<std::string>> texts(Pg::Pool& pool, std::string_view sql) {
  Pg::Result r = co_await pool.query(sql);
  std::vector<std::string> out;
  for (Pg::Row row : r) out.push_back(row.get<std::string>(0));
  co_return out;
}

// Sorted by `id`, the order of recording, and not by version, so a test can see when each one was
// added.
Task<std::vector<std::int64_t>> recorded_versions(Pg::Pool& pool) {
  Pg::Result r = co_await pool.query("SELECT version FROM pavona_migrations ORDER BY id");
  std::vector<std::int64_t> out;
  for (Pg::Row row : r) out.push_back(row.get<std::int64_t>(0));
  co_return out;
}

// Returns what the migrator printed, for comparison with the expected lines.
Task<std::string> migrate(Pg::Pool& pool) {
  std::ostringstream out;
  Database::Migrator migrator(pool, Database::MIGRATION_CLASSES(), out);
  co_await migrator.migrate();
  co_return out.str();
}

// Creates a table, then fails: neither the table nor its version may remain.
class BrokenMigration final : public Database::Migration {
 public:
  // Version 11 comes after the ten real ones.
  explicit BrokenMigration(Pg::Pool& db) : Migration(db, 11, "BrokenMigration") {}
  Task<Pg::Result> up(Pg::Connection& db) override {
    co_await db.exec("CREATE TABLE public.half_done (id text)");
    // Fails on the unknown column after the table has been created, so there is something to roll
    // back.
    Pg::Result last = co_await db.query("SELECT no_such_column FROM public.half_done");
    co_return last;
  }
};

class Migrator : public DatabaseTest {};

}  // namespace

TEST_F(Migrator, EmptyDatabaseGetsTheWholeSchemaAndASecondRunHasNothingToDo) {
  TestSupport::run([&]() -> Task<void> {
    // Opened without the schema, so the migrator starts from nothing.
    Pg::Pool pool = co_await open_pool();
    const std::string first = co_await migrate(pool);
    EXPECT_THAT(lines_of(first), ElementsAreArray(running_lines(0, 10)));

    // The letter after the colon is the persistence: `p` for permanent, `u` for unlogged. `videos`
    // ends as `u` through the last migration, and `pavona_migrations` is the migrator's own table.
    const auto tables =
        co_await texts(pool,
                       "SELECT relname || ':' || relpersistence::text FROM pg_class "
                       "WHERE relnamespace = 'public'::regnamespace AND relkind = 'r' ORDER BY relname");
    EXPECT_THAT(tables,
                ElementsAre("annotations:p", "channel_videos:p", "channels:p", "nonces:p", "pavona_migrations:p",
                            "playlist_videos:p", "playlists:p", "session_ids:p", "users:p", "videos:u"));
    // The name pattern picks out the indexes ending in "idx", which leaves out those PostgreSQL
    // names itself for primary keys.
    const auto indexes =
        co_await texts(pool,
                       "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' AND indexname LIKE '%idx' "
                       "ORDER BY indexname");
    EXPECT_THAT(indexes, ElementsAre("channel_videos_ucid_idx", "channels_id_idx", "email_unique_idx", "id_idx",
                                     "nonces_nonce_idx", "session_ids_id_idx"));
    // `enum_range` lists the labels in their declared order, which is also the order in which the
    // type sorts.
    const auto labels = co_await texts(pool, "SELECT unnest(enum_range(NULL::privacy))::text");
    EXPECT_THAT(labels, ElementsAre("Public", "Unlisted", "Private"));
    const auto versions = co_await recorded_versions(pool);
    EXPECT_THAT(versions, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));

    const std::string second = co_await migrate(pool);
    EXPECT_EQ(second, "No migrations to run.\n");
  });
}

TEST_F(Migrator, RunsOnlyTheVersionsNotRecordedAndIgnoresUnknownOnes) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await open_pool();
    std::ostringstream quiet;
    // Versions 1 to 7, to leave the database halfway.
    std::vector<Database::MigrationClass> first_seven(Database::MIGRATION_CLASSES().begin(),
                                                      Database::MIGRATION_CLASSES().begin() + 7);
    Database::Migrator partial(pool, first_seven, quiet);
    co_await partial.migrate();
    // A version that no class has, as if recorded by another program; it must neither stop the run
    // nor be removed.
    co_await pool.exec("INSERT INTO public.pavona_migrations (version) VALUES (99)");

    const std::string rest = co_await migrate(pool);
    // Versions 8 to 10 run although 99 is recorded, so the migrator looks at each version and not
    // at the highest one.
    EXPECT_THAT(lines_of(rest), ElementsAreArray(running_lines(7, 10)));
    const auto versions = co_await recorded_versions(pool);
    // 99 stands between 7 and 8 because it was recorded between the two runs.
    EXPECT_THAT(versions, ElementsAre(1, 2, 3, 4, 5, 6, 7, 99, 8, 9, 10));
  });
}

TEST_F(Migrator, FailingMigrationRollsBackAndKeepsTheOnesBefore) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await open_pool();
    // Listed with version 11 ahead of version 1; the output below shows that the migrator sorts
    // them before running.
    std::vector<Database::MigrationClass> classes = {Database::make_migration<BrokenMigration>,
                                                     Database::MIGRATION_CLASSES()[0]};
    std::ostringstream out;
    Database::Migrator migrator(pool, classes, out);
    try {
      co_await migrator.migrate();
      // `FAIL()` would use a plain `return`, which a coroutine does not allow, so the failure is
      // added without leaving.
      ADD_FAILURE() << "the migration went through";
    } catch (const Pg::Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("no_such_column"));
    }
    // The broken migration has its line too, so the name is printed before the work is done.
    EXPECT_THAT(lines_of(out.str()), ElementsAre("Running migration: Pavona::Database::Migrations::CreateChannelsTable",
                                                 "Running migration: BrokenMigration"));
    const auto versions = co_await recorded_versions(pool);
    // Version 1 stays recorded: the failure undoes its own migration and not the one before.
    EXPECT_THAT(versions, ElementsAre(1));
    // `to_regclass` gives null for a table that does not exist, and `coalesce` turns that into an
    // empty text.
    const auto half = co_await texts(pool, "SELECT coalesce(to_regclass('public.half_done')::text, '')");
    EXPECT_THAT(half, ElementsAre(::testing::IsEmpty()));
  });
}

// The definition files and the migrations describe one schema: a database whose tables the
// check made takes every migration, and both ways give the same columns and types.
TEST_F(Migrator, TablesMadeByTheCheckTakeEveryMigrationAndMatchTheMigratedSchema) {
  // A second database beside the fixture's, so that the two schemas can be built apart and
  // compared.
  TestSupport::TestDatabase migrated_database;
  // One text per column with its table, name, type and nullability, in table order, so a column in
  // another position counts as a difference. The migrator's own table is left out.
  const std::string columns_sql =
      "SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || udt_name || ' ' || "
      "is_nullable FROM information_schema.columns WHERE table_schema = 'public' "
      "AND table_name <> 'pavona_migrations' ORDER BY table_name, ordinal_position";
  const std::string persistence_sql =
      "SELECT relname || ':' || relpersistence::text FROM pg_class WHERE relname = 'videos'";
  // Declared outside the coroutine so that the checks after `run` can read them.
  std::vector<std::string> checked_columns, migrated_columns, checked_videos;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool checked = co_await open_pool();
    Pavona::Config config;
    config.check_tables = true;
    config.cache_annotations = true;
    // The path is relative, so the test has to run from the directory that holds `server`.
    co_await Database::check_integrity(config, checked, "server/content/database/sql");
    // Read before the migrations run, so these lists show the work of the check alone.
    checked_columns = co_await texts(checked, columns_sql);
    checked_videos = co_await texts(checked, persistence_sql);
    // The tables exist but no version is recorded, so all ten migrations run and must cope with
    // what is already there.
    const std::string out = co_await migrate(checked);
    EXPECT_THAT(lines_of(out), ElementsAreArray(running_lines(0, 10)));

    Pg::Pool migrated = co_await Pg::Pool::open(migrated_database.url());
    co_await migrate(migrated);
    migrated_columns = co_await texts(migrated, columns_sql);
  });
  EXPECT_EQ(checked_columns, migrated_columns);
  // 52 columns in all. Without this, two empty lists would pass as equal.
  EXPECT_EQ(checked_columns.size(), 5u + 10 + 9 + 9 + 2 + 3 + 9 + 3 + 2);
  // The check makes `videos` unlogged by itself, without the last migration.
  EXPECT_THAT(checked_videos, ElementsAre("videos:u"));
}
