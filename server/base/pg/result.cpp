/*
 * Reads the rows that libpq returns. A Result owns the PGresult, a Row is only a pointer to it
 * with an index, and a Cell views the text inside it, so both must not outlive the Result. A typed
 * read looks up the cell, checks its column type against those the reader accepts, and then parses
 * the text. Whatever does not fit ends in a ColumnError that names the column.
 */
#include "server/base/pg/result.hpp"

#include "server/base/pg/text_format.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <initializer_list>
#include <limits>
#include <utility>

namespace Pavona::Pg {

namespace {

// NULL is tested first, since a NULL cell still has a column type and the other message would
// blame that.
[[noreturn]] void unreadable(const Cell& cell, std::string_view as) {
  const std::string column(cell.column);
  if (cell.null) throw ColumnError("Column " + column + " is NULL and cannot be read as " + std::string(as));
  throw ColumnError("Column " + column + " of type " + type_name(cell.type) + " cannot be read as " + std::string(as));
}

// Returns only for a non-NULL cell of a listed type. Optionals answer NULL before they reach a
// reader, so here it is an error.
void require(const Cell& cell, std::string_view as, std::initializer_list<unsigned> types) {
  if (cell.null) unreadable(cell, as);
  for (unsigned type : types)
    if (cell.type == type) return;
  unreadable(cell, as);
}

// The number must fill the whole text and fit Int: read as 32 bits, "42" gives 42, while
// "3000000000" is out of range and throws instead of wrapping.
template <class Int>
Int parse_int(const Cell& cell, std::string_view as) {
  Int value = 0;
  const char* end = cell.text.data() + cell.text.size();
  auto [stop, ec] = std::from_chars(cell.text.data(), end, value);
  if (ec != std::errc() || stop != end)
    throw ColumnError("Column " + std::string(cell.column) + " holds '" + std::string(cell.text) + "', which is not " +
                      std::string(as));
  return value;
}

template <class Int>
std::vector<Int> parse_int_array(const Cell& cell, std::string_view as, std::string_view item_as) {
  auto items = parse_array(cell.text);
  if (!items) unreadable(cell, as);
  std::vector<Int> out;
  out.reserve(items->size());
  for (const auto& item : *items) {
    // A plain integer has no way to hold NULL, so "{7,NULL}" throws at its second element rather
    // than turning it into 0.
    if (!item) throw ColumnError("Column " + std::string(cell.column) + " holds a NULL element");
    // parse_int uses only the text and the column name, so the type given here is not consulted;
    // the name makes a bad element report the array's column.
    Cell element{*item, false, TypeOid::kInt8, cell.column};
    out.push_back(parse_int<Int>(element, item_as));
  }
  return out;
}

}  // namespace

bool Decode<bool>::from(const Cell& cell) {
  require(cell, "a boolean", {TypeOid::kBool});
  return cell.text == "t";
}

// The column type decides, not the value: a bigint is refused even when it holds 1, so a count(*)
// has to be read as int64.
std::int32_t Decode<std::int32_t>::from(const Cell& cell) {
  require(cell, "a 32-bit integer", {TypeOid::kInt2, TypeOid::kInt4});
  return parse_int<std::int32_t>(cell, "a 32-bit integer");
}

std::int64_t Decode<std::int64_t>::from(const Cell& cell) {
  require(cell, "a 64-bit integer", {TypeOid::kInt2, TypeOid::kInt4, TypeOid::kInt8});
  return parse_int<std::int64_t>(cell, "a 64-bit integer");
}

// Large bigint and long numeric values may be rounded, as a double holds 53 significant bits.
double Decode<double>::from(const Cell& cell) {
  require(cell, "a double",
          {TypeOid::kFloat4, TypeOid::kFloat8, TypeOid::kNumeric, TypeOid::kInt2, TypeOid::kInt4, TypeOid::kInt8});
  auto value = parse_double(cell.text);
  if (!value) unreadable(cell, "a double");
  return *value;
}

// No type check, since every type has a text form. An empty string is a value and differs from
// NULL.
std::string Decode<std::string>::from(const Cell& cell) {
  if (cell.null) unreadable(cell, "text");
  return std::string(cell.text);
}

Time Decode<Time>::from(const Cell& cell) {
  require(cell, "a time", {TypeOid::kTimestamptz, TypeOid::kTimestamp});
  auto time = parse_time(cell.text);
  if (!time) unreadable(cell, "a time");
  // The two extremes are mapped before the cast: on a clock with ticks finer than a microsecond,
  // the cast multiplies and would overflow on them.
  if (*time == Microseconds::max()) return Time::max();
  if (*time == Microseconds::min()) return Time::min();
  return std::chrono::time_point_cast<Time::duration>(*time);
}

std::vector<std::string> Decode<std::vector<std::string>>::from(const Cell& cell) {
  require(cell, "a text array",
          {TypeOid::kTextArray, TypeOid::kVarcharArray, TypeOid::kBpcharArray, TypeOid::kNameArray});
  bool has_null = false;
  std::optional<std::vector<std::string>> items = parse_text_array(cell.text, has_null);
  if (!items) unreadable(cell, "a text array");
  // The parsed strings cannot show which elements were NULL, so the flag is what tells a NULL from
  // an empty string.
  if (has_null) throw ColumnError("Column " + std::string(cell.column) + " holds a NULL element");
  return std::move(*items);
}

std::vector<std::int64_t> Decode<std::vector<std::int64_t>>::from(const Cell& cell) {
  require(cell, "a 64-bit integer array", {TypeOid::kInt2Array, TypeOid::kInt4Array, TypeOid::kInt8Array});
  return parse_int_array<std::int64_t>(cell, "a 64-bit integer array", "a 64-bit integer");
}

std::vector<std::int32_t> Decode<std::vector<std::int32_t>>::from(const Cell& cell) {
  require(cell, "a 32-bit integer array", {TypeOid::kInt2Array, TypeOid::kInt4Array});
  return parse_int_array<std::int32_t>(cell, "a 32-bit integer array", "a 32-bit integer");
}

Cell Row::cell(int column) const {
  const PGresult* r = result_->result_;
  // Checked before the calls below, because libpq returns a null pointer for a value out of range.
  if (column < 0 || column >= PQnfields(r))
    throw ColumnError("Column index " + std::to_string(column) + " is out of range");
  // The text is not copied. libpq gives a NULL as an empty text, so only the null flag separates
  // the two.
  return Cell{std::string_view(PQgetvalue(r, index_, column), static_cast<std::size_t>(PQgetlength(r, index_, column))),
              PQgetisnull(r, index_, column) != 0, PQftype(r, column), PQfname(r, column)};
}

// Searches the names on each call; a loop over many rows can look the index up once and use the
// overload above.
Cell Row::cell(std::string_view column) const {
  auto index = result_->column_index(column);
  if (!index) throw ColumnError("Missing column " + std::string(column));
  return cell(*index);
}

bool Row::has(std::string_view column) const { return result_->column_index(column).has_value(); }

// Takes ownership: the caller must not clear `result` afterwards.
Result::Result(pg_result* result) : result_(result) {}

// Leaves the source with a null pointer, so the PGresult is cleared once.
Result::Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

Result& Result::operator=(Result&& other) noexcept {
  // Without this test, assigning a Result to itself would clear the PGresult and keep the dangling
  // pointer.
  if (this != &other) {
    if (result_) PQclear(result_);
    result_ = std::exchange(other.result_, nullptr);
  }
  return *this;
}

Result::~Result() {
  if (result_) PQclear(result_);
}

int Result::size() const { return PQntuples(result_); }
int Result::columns() const { return PQnfields(result_); }
// `column` must lie from 0 to columns() - 1, as PQfname returns null otherwise.
std::string_view Result::column_name(int column) const { return PQfname(result_, column); }

std::optional<int> Result::column_index(std::string_view name) const {
  // PQfnumber folds unquoted names to lower case; record fields are matched exactly.
  const int count = PQnfields(result_);
  // With duplicate names, as in a join that selects two "id" columns, the leftmost wins; the other
  // is reachable by index only.
  for (int i = 0; i < count; ++i)
    if (name == PQfname(result_, i)) return i;
  return std::nullopt;
}

std::uint64_t Result::affected() const {
  const std::string_view text = PQcmdTuples(result_);
  std::uint64_t count = 0;
  // An update of three rows gives the text "3". An empty text makes from_chars fail and leaves the
  // count at 0.
  std::from_chars(text.data(), text.data() + text.size(), count);
  return count;
}

Row Result::first_row() const {
  if (size() == 0) throw Error("no rows");
  return row(0);
}

// Only the upper limit is tested here; first_row throws for an empty result.
Row Result::one() const {
  if (size() > 1) throw Error("more than one row");
  return first_row();
}

std::optional<Row> Result::one_or_none() const {
  if (size() > 1) throw Error("more than one row");
  if (size() == 0) return std::nullopt;
  return row(0);
}

// Checks one direction only: a field that the result lacks passes here. The test reads names, not
// rows, so it also works on an empty result.
void Result::expect_columns(std::span<const std::string_view> fields) const {
  const int count = PQnfields(result_);
  for (int i = 0; i < count; ++i) {
    const std::string_view name = PQfname(result_, i);
    bool known = false;
    for (std::string_view field : fields) known = known || field == name;
    if (!known) throw ColumnError("Unknown column: " + std::string(name));
  }
}

}  // namespace Pavona::Pg
