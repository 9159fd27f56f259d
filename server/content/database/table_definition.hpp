#pragma once
// The column definitions in a table-definition file (config/sql/<table>.sql).
//
// The file defines the table as "CREATE TABLE public.<table>", a line break, "(", the column
// definitions and constraints separated by commas, and ");". The first such stretch is taken
// (up to the first ");" after it), split at every comma, each entry trimmed of white space;
// entries beginning with "CONSTRAINT" are left out. A file written otherwise (UNLOGGED, IF NOT
// EXISTS, another line break) defines no columns for the check.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Database {

// The definitions in file order, or nothing when the text has no definition of `table` in
// that shape.
std::optional<std::vector<std::string>> column_definitions(std::string_view sql, std::string_view table);

// The first definition that begins with `column` (a mere prefix counts); nothing when none does.
std::optional<std::string> definition_of(std::span<const std::string> definitions, std::string_view column);

}  // namespace Pavona::Database
