/*
 * Opens a SQLite file through a read-only, immutable URI and copies the url column of one of two
 * tables into strings. The constructor restricts the connection before any statement is prepared,
 * so a later query runs under those settings. SQLite enforces the length of a value and, through a
 * progress callback, the running time, while the read loop counts rows and bytes. SQLite's own
 * failures and a passed bound both surface as NewPipeDatabaseError.
 */
#include "server/content/transfer/newpipe_database.hpp"

#include <sqlite3.h>

namespace Pavona::Users {

namespace {

using Clock = std::chrono::steady_clock;

// SQLite reads the name as a URI so that "immutable" applies; these characters would start
// its query or fragment, or an escape.
std::string file_uri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      // The high four bits give the first digit and the low four the second: '?' is 0x3F and
      // becomes "%3F", so "/tmp/a?b" ends up as "file:/tmp/a%3Fb?immutable=1".
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0x0F];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// A non-zero result makes SQLite abort the running statement, which urls() then sees as
// SQLITE_INTERRUPT.
int past_deadline(void* until) { return Clock::now() >= *static_cast<Clock::time_point*>(until) ? 1 : 0; }

}  // namespace

NewPipeDatabase::NewPipeDatabase(const std::string& path, Limits limits) : limits_(limits) {
  const int opened = sqlite3_open_v2(file_uri(path).c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (opened != SQLITE_OK) {
    // A failed open usually still leaves a handle, which holds the message and has to be closed
    // here because the destructor does not run when the constructor throws. The text is copied
    // first, as it belongs to the handle.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw NewPipeDatabaseError("NewPipe database: " + message);
  }
  // The file is someone else's: its schema gets no trust (no functions with side effects in
  // its views or triggers) and it cannot change the connection's settings.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, limits_.value_bytes);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
}

NewPipeDatabase::~NewPipeDatabase() { sqlite3_close_v2(db_); }

std::vector<std::string> NewPipeDatabase::urls(const std::string& table) {
  // A table name cannot be bound as a parameter, so it is joined into the SQL text; this check
  // limits it to two fixed words.
  if (table != "streams" && table != "subscriptions") throw NewPipeDatabaseError("NewPipe database: unknown table");
  Clock::time_point until = Clock::now() + limits_.statement_time;
  // SQLite keeps the address of the local `until`, so the handler is removed before each return or
  // throw written below; left in place, it would later read a dead stack variable.
  sqlite3_progress_handler(db_, 1000, past_deadline, &until);
  const std::string query = "SELECT url FROM " + table;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, query.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    throw NewPipeDatabaseError(std::string("NewPipe database: ") + sqlite3_errmsg(db_));
  }
  std::unique_ptr<sqlite3_stmt, StatementCloser> statement(raw);
  std::vector<std::string> urls;
  std::size_t total = 0;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    if (text == nullptr) continue;
    // Asked for after sqlite3_column_text, so that it counts the bytes of the UTF-8 text just
    // returned.
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0));
    total += length;
    // Tested before the append: exactly `rows` values are accepted and the next one throws. NULL
    // urls count towards neither bound.
    if (urls.size() == limits_.rows || total > limits_.total_bytes) {
      sqlite3_progress_handler(db_, 0, nullptr, nullptr);
      throw NewPipeDatabaseError("NewPipe database: table " + table + " holds more than the import takes");
    }
    urls.emplace_back(text, length);
  }
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  if (step != SQLITE_DONE) {
    const std::string message = step == SQLITE_INTERRUPT ? "reading took too long" : sqlite3_errmsg(db_);
    throw NewPipeDatabaseError("NewPipe database: " + message);
  }
  return urls;
}

}  // namespace Pavona::Users
