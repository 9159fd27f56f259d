#pragma once
// Comma-separated values as RFC 4180 writes them: fields separated by ",", records by CRLF
// or LF, a field in double quotes may hold commas, line breaks and doubled quotes ("").
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Users {

class CsvError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

using CsvRow = std::vector<std::string>;

// The first `max_rows` records of `text` (later ones are not read). A quote inside an
// unquoted field is kept as a character. Throws CsvError for a quoted field that is not
// closed or is followed by anything but a separator or the end of the record.
std::vector<CsvRow> read_csv(std::string_view text, std::size_t max_rows);

// Hands each record of `text` to `take` in order, keeping none, until `take` returns false.
// Throws as read_csv.
void each_csv_row(std::string_view text, const std::function<bool(CsvRow&&)>& take);

}  // namespace Pavona::Users
