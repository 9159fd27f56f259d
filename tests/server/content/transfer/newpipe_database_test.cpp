/*
 * Checks that NewPipeDatabase gives back the url column of a named table, or refuses with a fixed
 * message. Databases are built as byte strings by the fixture, written to a TemporaryFile and
 * opened by path, so each check goes through a real file on disk. Two small helpers carry that
 * path: one returns the values, the other turns a refusal into its text so that a table of cases
 * can compare strings. The last test instead watches the folder the temporary file lives in, by
 * pointing TMPDIR at a folder of its own.
 */
#include "server/content/transfer/newpipe_database.hpp"

#include "server/content/transfer/temporary_file.hpp"
#include "tests/server/content/transfer/newpipe_fixture.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using Pavona::Users::NewPipeDatabase;
using Pavona::Users::NewPipeDatabaseError;
using Pavona::Users::TemporaryFile;
using TransferTest::newpipe_database;
using TransferTest::sqlite_file;

// The file is declared before the database, so it is destroyed after it and the path stays valid
// for as long as the database is open.
std::vector<std::string> urls(const std::string& bytes, const std::string& table, NewPipeDatabase::Limits limits = {}) {
  const TemporaryFile file("test", bytes);
  NewPipeDatabase database(file.path(), limits);
  return database.urls(table);
}

// Returns "accepted" when nothing is thrown, a text no case expects, so a missing refusal shows up
// as a plain string mismatch. Exceptions of other types pass through and fail the test.
std::string error_of(const std::string& bytes, const std::string& table, NewPipeDatabase::Limits limits = {}) {
  try {
    urls(bytes, table, limits);
  } catch (const NewPipeDatabaseError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(NewPipeDatabase, ReadsTheUrlColumnsOfBothTablesInOrder) {
  const std::string db = newpipe_database({"https://www.youtube.com/watch?v=aaaaaaaaaaa", "b", "b"}, {"c", "d"});
  EXPECT_EQ(urls(db, "streams"), (std::vector<std::string>{"https://www.youtube.com/watch?v=aaaaaaaaaaa", "b", "b"}));
  EXPECT_EQ(urls(db, "subscriptions"), (std::vector<std::string>{"c", "d"}));
}

TEST(NewPipeDatabase, LeavesOutNullsAndReadsOtherValuesAsText) {
  // The column has no declared type, so SQLite stores 42 as an integer and the read has to convert
  // it. Four rows go in and three values come out: only the NULL row is dropped.
  const std::string db = sqlite_file(
      "CREATE TABLE streams (url);"
      "INSERT INTO streams VALUES ('a'), (NULL), (42), ('');");
  EXPECT_EQ(urls(db, "streams"), (std::vector<std::string>{"a", "42", ""}));
}

struct RefusalCase {
  const char* label;
  std::string bytes;
  std::string table;
  NewPipeDatabase::Limits limits;
  std::string want;
};

class RefusesDatabases : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesDatabases, WithSqlitesOrTheBoundsMessage) {
  EXPECT_EQ(error_of(GetParam().bytes, GetParam().table, GetParam().limits), GetParam().want);
}

// Lets a case give its time bound as a plain number, since the milliseconds constructor is
// explicit. The order is rows, total bytes, bytes in one value, then time.
NewPipeDatabase::Limits limits(std::size_t rows, std::size_t total_bytes, int value_bytes, int milliseconds) {
  return {rows, total_bytes, value_bytes, std::chrono::milliseconds(milliseconds)};
}

// Must stay above the instantiation below, which copies it while the globals of this file are
// being initialised in order.
const NewPipeDatabase::Limits kDefault{};

// Each bounds case exceeds one limit and stays well inside the others. Three rows pass a limit of
// 2; three values of four bytes make 12 against a total of 10, with 100 rows allowed; one value of
// 2000 bytes passes the 1000 allowed for a single value. The labels become test names as they are,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Databases, RefusesDatabases,
    testing::Values(
        RefusalCase{"no_subscriptions_table", sqlite_file("CREATE TABLE streams (url TEXT);"), "subscriptions",
                    kDefault, "NewPipe database: no such table: subscriptions"},
        RefusalCase{"no_url_column", sqlite_file("CREATE TABLE streams (link TEXT);"), "streams", kDefault,
                    "NewPipe database: no such column: url"},
        RefusalCase{"not_a_database", std::string(4096, 'x'), "streams", kDefault,
                    "NewPipe database: file is not a database"},
        RefusalCase{"empty_file", "", "streams", kDefault, "NewPipe database: no such table: streams"},
        RefusalCase{"damaged_pages",
                    [] {
                      std::string db = newpipe_database({"a", "b"}, {});
                      // The first 4096 bytes keep the file header, so SQLite still recognises a
                      // database and fails only when it meets the overwritten remainder.
                      for (std::size_t i = 4096; i < db.size(); ++i) db[i] = '\x5a';
                      return db;
                    }(),
                    "streams", kDefault, "NewPipe database: database disk image is malformed"},
        RefusalCase{"too_many_rows", newpipe_database({"a", "b", "c"}, {}), "streams", limits(2, 1000, 1000, 5000),
                    "NewPipe database: table streams holds more than the import takes"},
        RefusalCase{"too_many_bytes", newpipe_database({"aaaa", "bbbb", "cccc"}, {}), "streams",
                    limits(100, 10, 1000, 5000), "NewPipe database: table streams holds more than the import takes"},
        RefusalCase{"value_too_long", newpipe_database({std::string(2000, 'a')}, {}), "streams",
                    limits(100, 100000, 1000, 5000), "NewPipe database: string or blob too big"},
        // A view that never ends: the statement is interrupted at its deadline.
        RefusalCase{
            "endless_view",
            sqlite_file("CREATE VIEW streams AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                        "SELECT 'u' AS url FROM n WHERE x < 0;"),
            "streams", limits(100, 1000, 1000, 200), "NewPipe database: reading took too long"}),
    [](const auto& info) { return std::string(info.param.label); });

// The database is opened immutable: reading a database in WAL mode leaves no -wal or -shm
// file beside it, so removing the one temporary file leaves nothing behind.
TEST(NewPipeDatabase, LeavesNoFilesBesideTheDatabase) {
  const std::string folder = std::filesystem::temp_directory_path() / "nimbrel-newpipe-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a null
  // byte.
  std::vector<char> name(folder.begin(), folder.end());
  name.push_back('\0');
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  const std::string own_folder = name.data();
  ::setenv("TMPDIR", own_folder.c_str(), 1);
  // The fixture names its own file under /tmp directly and so does not use the folder that TMPDIR
  // now points at.
  const std::string db =
      sqlite_file("PRAGMA journal_mode=WAL; CREATE TABLE streams (url TEXT); INSERT INTO streams VALUES ('a');");
  {
    // The inner scope ends the database and then the file before the folder is inspected.
    const TemporaryFile file("newpipe", db);
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(file.path().rfind(own_folder + "/nimbrel-newpipe-", 0), 0u) << file.path();
    NewPipeDatabase database(file.path());
    EXPECT_EQ(database.urls("streams"), std::vector<std::string>{"a"});
  }
  ::unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(own_folder));
  std::filesystem::remove_all(own_folder);
}

}  // namespace
