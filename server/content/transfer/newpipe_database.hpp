#pragma once
// The SQLite database of a NewPipe export archive ("newpipe.db"), read only. Its tables
// `streams` and `subscriptions` each have a text column `url`; nothing else is read.
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace Pavona::Users {

// SQLite refused the file or a statement (a missing table, a damaged page), or a bound below
// was passed.
class NewPipeDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bounds on what one table may give: rows, bytes of all its values, one value's bytes, and
// the time one statement may run (a table may be a view that computes without end).
struct NewPipeDatabaseLimits {
  std::size_t rows = 200'000;
  std::size_t total_bytes = 64 * 1024 * 1024;
  int value_bytes = 64 * 1024;
  std::chrono::milliseconds statement_time = std::chrono::seconds(10);
};

class NewPipeDatabase {
 public:
  using Limits = NewPipeDatabaseLimits;

  // Opens the file at `path` read only and immutable: SQLite writes nothing beside it, not
  // even for a database in WAL mode. Throws NewPipeDatabaseError.
  explicit NewPipeDatabase(const std::string& path, Limits limits = {});
  ~NewPipeDatabase();
  NewPipeDatabase(const NewPipeDatabase&) = delete;
  NewPipeDatabase& operator=(const NewPipeDatabase&) = delete;

  // "SELECT url FROM <table>" for `table` "streams" or "subscriptions", in SQLite's order; a
  // NULL url is left out. Blocks; call it through Core::run_blocking. Throws
  // NewPipeDatabaseError with SQLite's message ("no such table: streams") or the bound passed.
  std::vector<std::string> urls(const std::string& table);

 private:
  sqlite3* db_ = nullptr;
  Limits limits_;
};

}  // namespace Pavona::Users
