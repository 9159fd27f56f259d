#pragma once
// The table check at start: every table of the server exists and holds exactly the columns of
// the record it stores, in field order; what differs is repaired from the table-definition
// files "<sql_folder>/<table>.sql" (table_definition.hpp), each change logged as an info
// line "check_table: <statement>".
//
// Per table: a table that cannot be read is created by running its whole file; then, when
// its columns differ from the fields, the columns are repaired in one transaction, so that a
// failure leaves the table as it was:
//   - a missing field is added from its definition, at the end;
//   - a column standing where another field belongs is moved to the end (added as
//     <column>_new, copied, dropped, renamed) until the field arrives, or dropped when the
//     file has no definition for it;
//   - columns the record does not have are dropped with CASCADE.
// Column names read from the database are quoted where PostgreSQL needs it (quote_ident).
// Tables whose file does not define them in the expected shape are created but not checked.
//
// Throws: std::filesystem::filesystem_error for a missing or unreadable file;
// std::out_of_range for a field that has to be added but has no definition in the file;
// Pg::Error for a statement PostgreSQL rejects (tables repaired before stay repaired).
#include "server/base/core/task.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona {
struct Config;
}

namespace Pavona::Pg {
class Pool;
class Connection;
}  // namespace Pavona::Pg

namespace Pavona::Database {

// Does nothing unless config.check_tables. Checks channels, channel_videos, playlists,
// playlist_videos, nonces, session_ids, users and videos, in this order, then annotations
// when config.cache_annotations.
Core::Task<void> check_integrity(const Config& config, Pg::Pool& db, std::filesystem::path sql_folder = "config/sql");

// Checks one table against `fields`, the record's field names in order.
Core::Task<void> check_table(Pg::Pool& db, std::string table, std::vector<std::string> fields,
                             std::filesystem::path sql_folder);

// The column names of a table or view, in table order.
Core::Task<std::vector<std::string>> get_column_array(Pg::Pool& db, std::string table);
Core::Task<std::vector<std::string>> get_column_array(Pg::Connection& db, std::string table);

}  // namespace Pavona::Database
