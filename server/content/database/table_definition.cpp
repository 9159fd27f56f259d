/*
 * Cuts the column definitions out of a CREATE TABLE script by plain text search, without parsing
 * SQL, and looks one up by its column name.
 */
#include "server/content/database/table_definition.hpp"

namespace Pavona::Database {

namespace {

constexpr std::string_view kBlanks = " \t\n\r\f\v";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::vector<std::string>> column_definitions(std::string_view sql, std::string_view table) {
  // The match is exact, including the schema, the newline and the parenthesis: for nonces it is
  // "CREATE TABLE public.nonces", a newline and "(". Other spacing gives nullopt.
  const std::string head = "CREATE TABLE public." + std::string(table) + "\n(";
  const auto start = sql.find(head);
  if (start == std::string_view::npos) return std::nullopt;
  const auto body = start + head.size();
  const auto end = sql.find(");", body);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view types = sql.substr(body, end - body);

  std::vector<std::string> definitions;
  std::size_t from = 0;
  for (;;) {
    const auto comma = types.find(',', from);
    // For the last entry comma is npos, and substr cuts the oversized length to the end of the
    // text.
    const std::string_view entry = trimmed(types.substr(from, comma - from));
    // Table constraints stand in the same list but define no column.
    if (!entry.starts_with("CONSTRAINT")) definitions.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return definitions;
}

std::optional<std::string> definition_of(std::span<const std::string> definitions, std::string_view column) {
  for (const std::string& definition : definitions)
    if (definition.starts_with(column)) return definition;
  return std::nullopt;
}

}  // namespace Pavona::Database
