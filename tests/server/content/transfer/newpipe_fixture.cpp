/*
 * Makes SQLite databases for the tests by running statements against a scratch file and handing
 * back its bytes. The NewPipe variant only composes SQL text and passes it to the general
 * function, which owns the scratch file from creation to removal. Failures are reported as
 * runtime_error.
 */
#include "tests/server/content/transfer/newpipe_fixture.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TransferTest {

std::string sqlite_file(const std::string& statements) {
  // An array and not a pointer to a literal, because mkstemp writes the chosen name into it.
  char name[] = "/tmp/nimbrel-test-newpipe-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  sqlite3* db = nullptr;
  if (sqlite3_open(name, &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  char* error = nullptr;
  const int result = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error);
  // Copied before the buffer is freed, as the text is still needed for the exception below; the
  // pointer stays null on success.
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  // Closing comes before reading: when the last connection to a WAL database closes, SQLite moves
  // the log's content into the main file, which is the only one read here.
  sqlite3_close(db);
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  ::unlink(name);
  // Thrown only after the scratch file is gone, so failing statements leave none behind.
  if (result != SQLITE_OK) throw std::runtime_error("sqlite3_exec: " + message);
  return bytes.str();
}

namespace {

// Makes an SQL string literal by doubling each single quote: it's becomes 'it''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

std::string newpipe_database(const std::vector<std::string>& stream_urls,
                             const std::vector<std::string>& subscription_urls) {
  std::string sql =
      "CREATE TABLE streams (uid INTEGER PRIMARY KEY AUTOINCREMENT, service_id INTEGER NOT NULL, url TEXT, "
      "title TEXT NOT NULL, stream_type TEXT NOT NULL, duration INTEGER NOT NULL, uploader TEXT NOT NULL);"
      "CREATE TABLE subscriptions (uid INTEGER PRIMARY KEY AUTOINCREMENT, service_id INTEGER NOT NULL, url TEXT, "
      "name TEXT, avatar_url TEXT, subscriber_count INTEGER, description TEXT);"
      "CREATE TABLE search_history (id INTEGER PRIMARY KEY AUTOINCREMENT, search TEXT);"
      "INSERT INTO search_history (search) VALUES ('ignored');"
      // One transaction: a synced commit for each of thousands of rows took minutes on a busy disk.
      "BEGIN;";
  // Rows get rising uid values in the order of the vector, duplicates included. The constant
  // values fill columns declared NOT NULL.
  for (const std::string& url : stream_urls)
    sql += "INSERT INTO streams (service_id, url, title, stream_type, duration, uploader) VALUES (0, " + quoted(url) +
           ", 'a title', 'VIDEO_STREAM', 212, 'someone');";
  for (const std::string& url : subscription_urls)
    sql += "INSERT INTO subscriptions (service_id, url, name) VALUES (0, " + quoted(url) + ", 'a channel');";
  return sqlite_file(sql + "COMMIT;");
}

}  // namespace TransferTest
