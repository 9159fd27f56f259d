/*
 * Checks the startup pass that creates missing tables from SQL files and brings drifted ones back
 * to the expected column order. The tests start from an empty or deliberately misshapen database,
 * call check_integrity for the whole set or check_table for one table, then compare three things:
 * the logged statements, the resulting columns and the row values. The log is part of the contract
 * here, because it shows which statements ran and in what order.
 */
#include "server/content/database/table_check.hpp"

#include "server/base/config/config.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/error.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace DatabaseTests;
namespace Database = Pavona::Database;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// A relative path, so these tests must be started from a directory in which it resolves.
const std::string kSqlFolder = "server/content/database/sql";

// The columns a table should have, in the order it should have them. The repair tests both pass
// these lists to check_table and expect them back from the catalogue, so a change to a table's SQL
// file has to be followed here.
const std::map<std::string, std::vector<std::string>> kFields = {
    {"channels", {"id", "author", "updated", "deleted", "subscribed"}},
    {"nonces", {"nonce", "expire"}},
    {"playlists", {"title", "id", "author", "description", "video_count", "created", "updated", "privacy", "index"}},
    {"users",
     {"updated", "notifications", "subscriptions", "email", "preferences", "password", "token", "watched",
      "feed_needs_update"}},
};

// The four logged statements that move `column` to the end of `table`.
std::vector<std::string> move_lines(const std::string& table, const std::string& column,
                                    const std::string& temporary_type) {
  // PostgreSQL adds a column at the end of the table, so a column is moved by making a new one
  // there. The copy must come before the drop or the values would be lost, and the rename must
  // come last because the old name is taken until then.
  return {
      "check_table: ALTER TABLE " + table + " ADD COLUMN " + column + "_new " + temporary_type,
      "check_table: UPDATE " + table + " SET " + column + "_new=" + column,
      "check_table: ALTER TABLE " + table + " DROP COLUMN " + column + " CASCADE",
      "check_table: ALTER TABLE " + table + " RENAME COLUMN " + column + "_new TO " + column,
  };
}

// Joins the line groups in the order given, which matters because the log is compared as a
// sequence.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Shared helpers for the checks. `capture_` belongs to the fixture, so it gathers lines for the
// whole test, and a test with several passes has to clear it in between.
class TableCheck : public DatabaseTest {
 protected:
  // The fields of `table` that it has now, in field order.
  static Task<std::vector<std::string>> present_fields(Pg::Pool& pool, const std::string& table) {
    std::vector<std::string> columns = co_await Database::get_column_array(pool, table);
    std::vector<std::string> present;
    // The outer loop runs over the expected fields, so the result does not depend on the table's
    // current column order. Columns that are not fields drop out, and fields the table lacks are
    // skipped.
    for (const std::string& field : kFields.at(table))
      for (const std::string& column : columns)
        if (column == field) present.push_back(field);
    co_return present;
  }

  // Every row as text over `columns`: what a repair has to keep.
  static Task<std::vector<std::string>> rows_of(Pg::Pool& pool, const std::string& table,
                                                const std::vector<std::string>& columns) {
    // The names are quoted so that reserved words and odd characters work: id and author become
    // "id", "author". Casting the row to text gives one comparable string per row, and sorting by
    // it is needed because the repair's UPDATE may change the order in which rows come back.
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "\"" : ", \"") + column + "\"";
    const std::string sql = "SELECT ROW(" + list + ")::text AS r FROM " + table + " ORDER BY r";
    Pg::Result result = co_await pool.query(sql);
    std::vector<std::string> rows;
    for (Pg::Row row : result) rows.push_back(row.get<std::string>(0));
    co_return rows;
  }

  static Task<bool> exists(Pg::Pool& pool, std::string_view table) {
    // to_regclass gives NULL for an unknown name instead of raising an error, so absence can be
    // read as false.
    Pg::Result r = co_await pool.query("SELECT to_regclass($1) IS NOT NULL", table);
    co_return r.scalar<bool>();
  }

  // The info lines logged so far.
  std::vector<std::string> info_lines() const {
    // Keeps the Info level, at which the statements are logged, so lines of other levels cannot
    // upset the exact comparisons.
    std::vector<std::string> out;
    for (const TestSupport::LogCapture::Line& line : capture_.lines())
      if (line.level == Pavona::Core::LogLevel::Info) out.push_back(line.text);
    return out;
  }

  TestSupport::LogCapture capture_;
};

}  // namespace

TEST_F(TableCheck, SwitchedOffItTouchesNothing) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await open_pool("max_pool_size=1&checkout_timeout=0.2");
    Pavona::Config config;
    // The annotations option is on to show that it does nothing by itself once the checks are off.
    config.check_tables = false;
    config.cache_annotations = true;
    // With the only connection held, any statement would time out.
    auto held = co_await pool.checkout();
    // The folder does not exist either, so an attempt to read a table's file would fail as well.
    co_await Database::check_integrity(config, pool, "no/such/folder");
  });
  EXPECT_THAT(info_lines(), IsEmpty());
}

TEST_F(TableCheck, CreatesMissingTablesFromTheirFilesInCheckOrder) {
  TestSupport::run([&]() -> Task<void> {
    // The database has no tables yet, unlike one opened with schema_pool in the other tests.
    Pg::Pool pool = co_await open_pool();
    Pavona::Config config;
    config.check_tables = true;
    co_await Database::check_integrity(config, pool, kSqlFolder);
    // The complete list in order: a table created out of turn or an extra repair line fails the
    // test. The annotations table is absent because its option has not been switched on.
    EXPECT_THAT(info_lines(), ElementsAre("check_table: check_table: CREATE TABLE channels",
                                          "check_table: check_table: CREATE TABLE channel_videos",
                                          "check_table: check_table: CREATE TABLE playlists",
                                          "check_table: check_table: CREATE TABLE playlist_videos",
                                          "check_table: check_table: CREATE TABLE nonces",
                                          "check_table: check_table: CREATE TABLE session_ids",
                                          "check_table: check_table: CREATE TABLE users",
                                          "check_table: check_table: CREATE TABLE videos"));
    const bool annotations_before = co_await exists(pool, "annotations");
    EXPECT_FALSE(annotations_before);

    capture_.clear();
    // The other eight tables now exist, so switching the option on creates just the one. The third
    // pass must log nothing, which shows that freshly created tables already match their expected
    // fields and that the check can be repeated.
    config.cache_annotations = true;
    co_await Database::check_integrity(config, pool, kSqlFolder);
    EXPECT_THAT(info_lines(), ElementsAre("check_table: check_table: CREATE TABLE annotations"));
    capture_.clear();
    co_await Database::check_integrity(config, pool, kSqlFolder);
    EXPECT_THAT(info_lines(), IsEmpty());
  });
}

// A misshapen table and the repair expected for it. `name` becomes part of the test's name, so it
// must be unique and made of letters and digits. `want_log` is the whole log in order, and an
// empty list means that nothing may be changed.
struct DriftCase {
  std::string name;
  std::string table;
  std::string setup;  // creates the drifted table with rows
  std::vector<std::string> want_log;
};

// Makes a failing case print its name instead of its raw contents.
void PrintTo(const DriftCase& c, std::ostream* out) { *out << c.name; }

class TableRepair : public TableCheck, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(TableRepair, PutsColumnsInFieldOrderAndKeepsEveryValue) {
  const DriftCase& c = GetParam();
  std::vector<std::string> before, after, columns;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await open_pool();
    co_await pool.execute_script(c.setup);
    // Worked out before the repair. Afterwards the missing fields exist and the strangers are
    // gone, so a list made then could differ from the one used for `before`.
    const std::vector<std::string> kept = co_await present_fields(pool, c.table);
    before = co_await rows_of(pool, c.table, kept);
    co_await Database::check_table(pool, c.table, kFields.at(c.table), kSqlFolder);
    // Uses the same column list as `before`, so the texts differ only if a value did, not because
    // columns moved.
    after = co_await rows_of(pool, c.table, kept);
    columns = co_await Database::get_column_array(pool, c.table);
  });
  EXPECT_THAT(info_lines(), ElementsAreArray(c.want_log));
  EXPECT_EQ(columns, kFields.at(c.table));
  // Two empty lists would compare equal and prove nothing, so the setup must really have stored
  // rows.
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(after, before);
}

// The columns are named, so the same rows can be loaded whatever order a case gives its table. The
// values are ones a careless copy would damage: a NULL, both kinds of quote, and timestamps with
// milliseconds and microseconds.
const std::string kChannelRows =
    "INSERT INTO channels (id, author, updated, deleted, subscribed) VALUES "
    "('UCa', 'Ann', '2021-02-03 04:05:06.789+00', true, NULL), "
    "('UCb', 'Bo''b \"x\"', '2100-01-01 00:00:00+00', false, '1999-12-31 23:59:59.999999+00');";

// The repair walks the fields in order and moves whatever stands in the wrong place to the end.
// Reordered starts as author, id, updated, deleted, subscribed. Moving author puts id first but
// leaves updated in second place, so updated, deleted and subscribed have to follow, which makes
// four moves. In EnumAndArrayMove, privacy goes behind index, and index then has to move behind
// privacy. Types in the log are spelled as the table's SQL file has them, hence PRIVACY and
// int8[].
INSTANTIATE_TEST_SUITE_P(
    Drifts, TableRepair,
    ::testing::Values(
        DriftCase{"Reordered", "channels",
                  "CREATE TABLE channels (author text, id text NOT NULL, updated timestamptz, "
                  "deleted boolean, subscribed timestamptz);" +
                      kChannelRows,
                  joined({move_lines("channels", "author", "text"),
                          move_lines("channels", "updated", "timestamp with time zone"),
                          move_lines("channels", "deleted", "boolean"),
                          move_lines("channels", "subscribed", "timestamp with time zone")})},
        // The missing field is added without a line, then the columns before it move back.
        DriftCase{"MissingInside", "channels",
                  "CREATE TABLE channels (id text NOT NULL, updated timestamptz, deleted boolean, "
                  "subscribed timestamptz);"
                  "INSERT INTO channels VALUES ('UCa', now(), true, now()), "
                  "('UCb', '1970-01-01 00:00:00+00', NULL, NULL);",
                  joined({move_lines("channels", "updated", "timestamp with time zone"),
                          move_lines("channels", "deleted", "boolean"),
                          move_lines("channels", "subscribed", "timestamp with time zone")})},
        DriftCase{"MissingLast",
                  "channels",
                  "CREATE TABLE channels (id text NOT NULL, author text, updated timestamptz, "
                  "deleted boolean);"
                  "INSERT INTO channels VALUES ('UCa', 'Ann', now(), true), ('UCb', NULL, NULL, NULL);",
                  {"check_table: ALTER TABLE channels ADD COLUMN subscribed timestamp with time zone"}},
        DriftCase{"ExtraAtTheEnd",
                  "channels",
                  "CREATE TABLE channels (id text NOT NULL, author text, updated timestamptz, "
                  "deleted boolean, subscribed timestamptz, extra int);" +
                      kChannelRows,
                  {"check_table: ALTER TABLE channels DROP COLUMN extra CASCADE"}},
        // Names from the catalogue are quoted; the fields behind a dropped stranger stay put.
        DriftCase{"StrangersInsideAndAtTheEnd",
                  "channels",
                  "CREATE TABLE channels (id text NOT NULL, \"Odd; DROP TABLE x\" text, author text, "
                  "updated timestamptz, deleted boolean, \"select\" int, subscribed timestamptz, "
                  "extra text);" +
                      kChannelRows,
                  {"check_table: ALTER TABLE channels DROP COLUMN \"Odd; DROP TABLE x\" CASCADE",
                   "check_table: ALTER TABLE channels DROP COLUMN \"select\" CASCADE",
                   "check_table: ALTER TABLE channels DROP COLUMN extra CASCADE"}},
        DriftCase{"InOrder",
                  "channels",
                  "CREATE TABLE channels (id text NOT NULL, author text, updated timestamptz, "
                  "deleted boolean, subscribed timestamptz);" +
                      kChannelRows,
                  {}},
        // An enumerated column and a 64-bit array move with their values.
        DriftCase{"EnumAndArrayMove", "playlists",
                  "CREATE TYPE privacy AS ENUM ('Public', 'Unlisted', 'Private');"
                  "CREATE TABLE playlists (title text, id text primary key, author text, "
                  "description text, video_count integer, created timestamptz, privacy privacy, "
                  "updated timestamptz, index int8[]);"
                  "INSERT INTO playlists VALUES ('a', 'PVa', 'u@x', NULL, 2, now(), 'Unlisted', now(), "
                  "'{9223372036854775807,-3}'), ('b', 'PLb', 'u@x', 'd', 0, now(), 'Public', now(), '{}');",
                  joined({move_lines("playlists", "privacy", "PRIVACY"), move_lines("playlists", "index", "int8[]")})},
        DriftCase{"TextArraysMove", "users",
                  "CREATE TABLE users (updated timestamptz, notifications text[], subscriptions text[], "
                  "email text NOT NULL, preferences text, token text, password text, watched text[], "
                  "feed_needs_update boolean);"
                  "INSERT INTO users (updated, notifications, subscriptions, email, preferences, token, "
                  "password, watched, feed_needs_update) VALUES "
                  "(now(), '{v1}', '{UCa,\"U,C\"}', 'a@x', '{}', 't', NULL, '{}', NULL), "
                  "('2030-01-01 00:00:00+00', '{}', NULL, 'b@x', NULL, 't2', 'p', '{\"a\\\\b\",w}', true);",
                  joined({move_lines("users", "token", "text"), move_lines("users", "watched", "text[]"),
                          move_lines("users", "feed_needs_update", "boolean")})}),
    [](const ::testing::TestParamInfo<DriftCase>& info) { return info.param.name; });

// A repair that fails half way leaves the table as it was: here the third move's temporary
// column is NOT NULL, which a table with rows refuses.
TEST_F(TableCheck, FailedRepairLeavesTheTableAsItWas) {
  // Fields are expected as updated, notifications, subscriptions, email. The table starts with
  // notifications, which moves to the end; then subscriptions stands second and moves too; then
  // email stands second and is the move that fails.
  std::vector<std::string> before, after, columns_before, columns_after;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await open_pool();
    co_await pool.execute_script(
        "CREATE TABLE users (notifications text[], updated timestamptz, subscriptions text[], "
        "email text NOT NULL, preferences text, password text, token text, watched text[], "
        "feed_needs_update boolean);"
        "INSERT INTO users VALUES ('{v}', now(), '{UCa}', 'a@x', '{}', NULL, 't', '{}', NULL);"
        "INSERT INTO users VALUES ('{}', now(), '{}', 'b@x', '{}', 'p', 't', '{w}', true);");
    // Taken from the table itself, so the comparison after the failure covers the original, wrong
    // column order and not the expected one.
    columns_before = co_await Database::get_column_array(pool, "users");
    before = co_await rows_of(pool, "users", columns_before);
    try {
      co_await Database::check_table(pool, "users", kFields.at("users"), kSqlFolder);
      ADD_FAILURE() << "the repair went through";
    } catch (const Pg::Error& e) {
      // The message must name the temporary column, which ties the failure to the third move and
      // not to some other statement.
      EXPECT_THAT(e.what(), ::testing::HasSubstr("email_new"));
    }
    columns_after = co_await Database::get_column_array(pool, "users");
    after = co_await rows_of(pool, "users", columns_after);
  });
  // Two finished moves log four lines each, and the failing ADD COLUMN is the ninth.
  EXPECT_EQ(info_lines().size(), 9u);  // two moves, then the failing statement
  // The failing statement is in the log, so a statement is logged before it runs.
  EXPECT_EQ(info_lines().back(), "check_table: ALTER TABLE users ADD COLUMN email_new text NOT NULL");
  // The two finished moves must have been undone as well: neither a shifted column nor a leftover
  // _new column may remain.
  EXPECT_EQ(columns_after, columns_before);
  EXPECT_EQ(after, before);
}

TEST_F(TableCheck, FileOfAnotherShapeCreatesTheTableButLeavesItUnchecked) {
  // The process id in the name keeps test processes that run side by side out of each other's
  // folders.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("table_check_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the check reads it. The table it describes has a column that is not a field and lacks
  // author and the fields after it.
  std::ofstream(folder / "channels.sql") << "CREATE UNLOGGED TABLE public.channels\n(\n  id text,\n  junk text\n);\n";
  std::vector<std::string> columns;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await open_pool();
    co_await Database::check_table(pool, "channels", kFields.at("channels"), folder);
    columns = co_await Database::get_column_array(pool, "channels");
  });
  std::filesystem::remove_all(folder);
  EXPECT_THAT(info_lines(), ElementsAre("check_table: check_table: CREATE TABLE channels"));
  // The stranger is still there and the missing fields were not added, and the single log line
  // agrees: the table was created and no repair followed.
  EXPECT_THAT(columns, ElementsAre("id", "junk"));
}

TEST_F(TableCheck, MissingFileOrDefinitionStopsTheCheck) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("table_check_defs_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Defines nonce but not expire, which the expected fields also name. There is no channels.sql in
  // the folder at all.
  std::ofstream(folder / "nonces.sql") << "CREATE TABLE public.nonces\n(\n  nonce text\n);\n";
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await open_pool();
    // The table does not exist, so its file is needed, and a file that is not there surfaces as a
    // filesystem error.
    EXPECT_THROW(co_await Database::check_table(pool, "channels", kFields.at("channels"), folder),
                 std::filesystem::filesystem_error);
    // The file is present but holds no definition for expire, so there is no type to add the
    // column with. The lookup throws instead of leaving the field out.
    EXPECT_THROW(co_await Database::check_table(pool, "nonces", kFields.at("nonces"), folder), std::out_of_range);
  });
  std::filesystem::remove_all(folder);
}
