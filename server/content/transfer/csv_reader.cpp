/*
 * Splits comma-separated text into records in one forward pass. `each_csv_row` does the parsing
 * and hands each finished record to a callback, whose false result ends the pass; `read_csv` is
 * that pass with a callback that collects up to a limit.
 */
#include "server/content/transfer/csv_reader.hpp"

namespace Pavona::Users {

std::vector<CsvRow> read_csv(std::string_view text, std::size_t max_rows) {
  std::vector<CsvRow> rows;
  // The callback checks the limit after storing a row, so without this return a limit of 0 would
  // still yield one.
  if (max_rows == 0) return rows;
  each_csv_row(text, [&rows, max_rows](CsvRow&& row) {
    rows.push_back(std::move(row));
    return rows.size() < max_rows;
  });
  return rows;
}

void each_csv_row(std::string_view text, const std::function<bool(CsvRow&&)>& take) {
  std::size_t at = 0;
  while (at < text.size()) {
    CsvRow row;
    while (true) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        ++at;
        while (true) {
          const std::size_t quote = text.find('"', at);
          if (quote == std::string_view::npos) throw CsvError("quoted field without its closing quote");
          field.append(text.substr(at, quote - at));
          at = quote + 1;
          // A doubled quote stands for one quote and the field goes on: "a""b" in quotes reads as
          // a"b.
          if (at < text.size() && text[at] == '"') {
            field += '"';
            ++at;
            continue;
          }
          break;
        }
        if (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r')
          throw CsvError("text after a quoted field");
      } else {
        const std::size_t end = text.find_first_of(",\r\n", at);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        field.assign(text.substr(at, stop - at));
        at = stop;
      }
      row.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        // The field loop runs again even at the end of the text, so "a," gives two fields, the
        // second empty.
        continue;
      }
      break;
    }
    // CRLF, LF and a lone CR each end a record. A break at the very end adds no further record,
    // while a blank line gives a record with one empty field.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    if (!take(std::move(row))) return;
  }
}

}  // namespace Pavona::Users
