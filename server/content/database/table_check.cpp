/*
 * Brings the database tables to the column names and order the server expects. check_integrity
 * walks a fixed list of tables and awaits check_table for each in turn. check_table runs the
 * table's SQL file if the table cannot be read, then compares the actual columns with the expected
 * ones and, on a difference, runs a ColumnRepair inside a transaction. The repair works from left
 * to right and reads the column list again after every change, because each decision depends on
 * the current positions.
 */
#include "server/content/database/table_check.hpp"

#include "server/base/config/config.hpp"
#include "server/base/core/log.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/table_definition.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Pavona::Database {

namespace {

void log_change(const std::string& statement) {
  Core::log(Core::LogLevel::Info, [&] { return "check_table: " + statement; });
}

struct CheckedTable {
  std::string_view name;
  std::vector<std::string> fields;
};

// The order of the names is the column order the repair enforces. The lists for channels,
// channel_videos, playlists, playlist_videos, videos and annotations repeat the names in
// record_fields.cpp, so a new field has to be added in both places and in the table's SQL file. A
// column missing from its list here is dropped with its data when the repair runs.
const std::vector<CheckedTable>& checked_tables() {
  static const std::vector<CheckedTable> tables = {
      {"channels", {"id", "author", "updated", "deleted", "subscribed"}},
      {"channel_videos",
       {"id", "title", "published", "updated", "ucid", "author", "length_seconds", "live_now", "premiere_timestamp",
        "views"}},
      {"playlists", {"title", "id", "author", "description", "video_count", "created", "updated", "privacy", "index"}},
      {"playlist_videos",
       {"title", "id", "author", "ucid", "length_seconds", "published", "plid", "index", "live_now"}},
      {"nonces", {"nonce", "expire"}},
      {"session_ids", {"id", "email", "issued"}},
      {"users",
       {"updated", "notifications", "subscriptions", "email", "preferences", "password", "token", "watched",
        "feed_needs_update"}},
      {"videos", {"id", "info", "updated"}},
      {"annotations", {"id", "annotations"}},
  };
  return tables;
}

// Binary mode keeps line ends as stored, which matters because column_definitions looks for a bare
// newline after the table name.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot read table definition", path,
                                            std::error_code(errno, std::generic_category()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    throw std::filesystem::filesystem_error("Cannot read table definition", path,
                                            std::make_error_code(std::errc::io_error));
  return std::move(text).str();
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Any std::exception from the probe counts as not readable, and the caller then goes on to run the
// table's script. The error itself is not kept.
Core::Task<bool> readable(Pg::Pool& db, const std::string& table) {
  try {
    co_await get_column_array(db, table);
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

std::vector<std::string> column_names(const Pg::Result& result) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(result.columns()));
  for (int c = 0; c < result.columns(); ++c) names.emplace_back(result.column_name(c));
  return names;
}

// The repair of one table's columns, on the connection of its transaction.
class ColumnRepair {
 public:
  ColumnRepair(Pg::Connection& db, const std::string& table, const std::vector<std::string>& fields,
               const std::vector<std::string>& definitions, const std::filesystem::path& file)
      : db_(db), table_(table), fields_(fields), definitions_(definitions), file_(file) {}

  // After the first loop, the leading columns are exactly the fields in order, so whatever else
  // remains stands behind them.
  Core::Task<void> run() {
    columns_ = co_await get_column_array(db_, table_);
    for (std::size_t i = 0; i < fields_.size(); ++i) co_await put_in_place(i);
    // Collected into a separate list first, because each drop replaces columns_, which the loop
    // below must not be iterating over.
    std::vector<std::string> extra;
    for (const std::string& column : columns_)
      if (!contains(fields_, column)) extra.push_back(column);
    for (const std::string& column : extra) {
      const std::string quoted = co_await quote(column);
      std::string drop = "ALTER TABLE " + table_ + " DROP COLUMN " + quoted + " CASCADE";
      co_await logged(std::move(drop));
    }
  }

 private:
  std::string definition(const std::string& name) const {
    std::optional<std::string> found = definition_of(definitions_, name);
    if (!found) throw std::out_of_range("check_table: " + file_.string() + " has no definition of column " + name);
    return *found;
  }

  std::string add_column(const std::string& definition) const {
    return "ALTER TABLE " + table_ + " ADD COLUMN " + definition;
  }

  // Brings field i to position i; the positions before it are in place already.
  Core::Task<void> put_in_place(std::size_t i) {
    const std::string& name = fields_[i];
    for (;;) {
      // The earlier fields fill all existing positions, so this field is missing, and ADD COLUMN,
      // which appends, puts it exactly at i.
      if (i >= columns_.size()) {
        std::string add = add_column(definition(name));
        co_await logged(std::move(add));
        co_return;
      }
      if (columns_[i] == name) co_return;
      // The new column lands at the end, behind i. The steps that follow then clear the columns in
      // front of it.
      if (!contains(columns_, name)) {
        std::string add = add_column(definition(name));
        co_await unlogged(std::move(add));
      }
      // The column at i is itself a field and its values are needed, so it is not dropped here but
      // left to the loop below.
      if (contains(fields_, columns_[i])) break;
      // A column the record lacks; the column that moves up into its place is looked at anew.
      const std::string quoted = co_await quote(columns_[i]);
      std::string drop = "ALTER TABLE " + table_ + " DROP COLUMN " + quoted + " CASCADE";
      co_await logged(std::move(drop));
    }
    // `name` stands behind i: each pass takes the column at i out of its way.
    while (columns_.at(i) != name) {
      // Each pass takes one column from position i, so a field standing at p arrives after p - i
      // passes. With the fields id, info, updated and the columns id, updated, info, field 1 finds
      // updated in its place; moving that to the end gives id, info, updated in one pass.
      const std::string column = columns_.at(i);
      const std::optional<std::string> defined = definition_of(definitions_, column);
      if (defined) {
        co_await move_to_end(column, *defined);
        continue;
      }
      // Without a definition the column cannot be added again, so it goes. If it is a field
      // itself, its own turn comes later, finds it missing and throws from definition(), which
      // ends the repair.
      const std::string quoted = co_await quote(column);
      Core::log(Core::LogLevel::Info, [&] { return "check_table: ALTER TABLE " + table_ + " DROP COLUMN " + quoted; });
      std::string drop = "ALTER TABLE " + table_ + " DROP COLUMN " + quoted + " CASCADE";
      co_await unlogged(std::move(drop));
    }
  }

  // PostgreSQL can only append columns, so a move is made of a new column, a copy of the values
  // and a change of names.
  Core::Task<void> move_to_end(const std::string& column, const std::string& defined) {
    std::string temporary = defined;
    const std::string renamed = column + "_new";
    for (std::size_t at = temporary.find(column); at != std::string::npos;
         at = temporary.find(column, at + renamed.size()))
      temporary.replace(at, column.size(), renamed);
    const std::string add = "ALTER TABLE " + table_ + " ADD COLUMN " + temporary;
    const std::string copy = "UPDATE " + table_ + " SET " + renamed + "=" + column;
    const std::string drop = "ALTER TABLE " + table_ + " DROP COLUMN " + column + " CASCADE";
    const std::string rename = "ALTER TABLE " + table_ + " RENAME COLUMN " + renamed + " TO " + column;
    // The order matters: the values must be copied before the old column is dropped, and the old
    // name is free for the rename only after the drop.
    log_change(add);
    co_await db_.exec(add);
    log_change(copy);
    co_await db_.exec(copy);
    log_change(drop);
    co_await db_.exec(drop);
    log_change(rename);
    co_await db_.exec(rename);
    columns_ = co_await get_column_array(db_, table_);
  }

  // A column name read from the catalogue, as an identifier of a statement.
  Core::Task<std::string> quote(const std::string& column) {
    Pg::Result quoted = co_await db_.query("SELECT quote_ident($1)", column);
    co_return quoted.scalar<std::string>();
  }

  // Logs before running, so a statement that PostgreSQL rejects is still in the log.
  Core::Task<void> logged(std::string statement) {
    log_change(statement);
    co_await unlogged(std::move(statement));
  }

  // Keeps columns_ equal to the table's real columns; the loops in put_in_place test it after each
  // statement.
  Core::Task<void> unlogged(std::string statement) {
    co_await db_.exec(statement);
    columns_ = co_await get_column_array(db_, table_);
  }

  // The references point into the frame of check_table, which awaits the transaction and so
  // outlives this object.
  Pg::Connection& db_;
  const std::string& table_;
  const std::vector<std::string>& fields_;
  const std::vector<std::string>& definitions_;
  const std::filesystem::path& file_;
  std::vector<std::string> columns_;
};

}  // namespace

Core::Task<std::vector<std::string>> get_column_array(Pg::Pool& db, std::string table) {
  Pg::Pool::Lease lease = co_await db.checkout();
  // Awaited here and not returned as a task, so that the lease is held until the query has
  // finished.
  std::vector<std::string> names = co_await get_column_array(*lease, table);
  co_return names;
}

Core::Task<std::vector<std::string>> get_column_array(Pg::Connection& db, std::string table) {
  // LIMIT 0 fetches no rows; the column names come with the result's description.
  const std::string sql = "SELECT * FROM " + db.quote_identifier(table) + " LIMIT 0";
  Pg::Result result = co_await db.query(sql);
  co_return column_names(result);
}

Core::Task<void> check_table(Pg::Pool& db, std::string table, std::vector<std::string> fields,
                             std::filesystem::path sql_folder) {
  const std::filesystem::path file = sql_folder / (table + ".sql");
  const bool exists = co_await readable(db, table);
  if (!exists) {
    Core::log(Core::LogLevel::Info, [&] { return "check_table: check_table: CREATE TABLE " + table; });
    std::string script = read_file(file);
    co_await db.execute_script(std::move(script));
  }

  // Read outside readable(), so a table that still cannot be read after its script ends the check
  // with an exception.
  const std::vector<std::string> columns = co_await get_column_array(db, table);
  // The file is read even when the table exists, so a missing file is an error for a table with
  // the right columns too.
  const std::optional<std::vector<std::string>> definitions = column_definitions(read_file(file), table);
  // Only names and order are compared; a column whose type differs from the file is not noticed.
  if (!definitions || columns == fields) co_return;

  // The lambda is a coroutine, and its captures live in the closure object, so it is kept in a
  // local variable until the transaction is done.
  auto repair = [&](Pg::Connection& c) -> Core::Task<void> {
    ColumnRepair work(c, table, fields, *definitions, file);
    co_await work.run();
  };
  co_await db.transaction(repair);
}

Core::Task<void> check_integrity(const Config& config, Pg::Pool& db, std::filesystem::path sql_folder) {
  if (!config.check_tables) co_return;
  for (const CheckedTable& table : checked_tables()) {
    // Without the annotation cache, this table is neither created nor checked.
    if (table.name == "annotations" && !config.cache_annotations) continue;
    co_await check_table(db, std::string(table.name), table.fields, sql_folder);
  }
}

}  // namespace Pavona::Database
