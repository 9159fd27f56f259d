#pragma once
// Reading stored records from result rows by column name, for every table of the server.
//
// A row is read column by column in result order (its first `columns` only, when a reader is
// given that count: the statement's later columns are the caller's): a column named like a field of the record
// is read as that field's type; a column the record has no field for stops the read with
// Pg::ColumnError "Unknown column: <name>". When the columns are exhausted, a required field
// that none supplied stops it with Pg::ColumnError "Missing column <field>"; optional fields
// keep the record's defaults. A value that does not fit its field throws the reader's own
// error (Pg::ColumnError for a wrong column type or a NULL in a required value).
#include "server/base/core/task.hpp"
#include "server/base/pg/error.hpp"
#include "server/base/pg/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Database {

template <class Record>
struct Field {
  std::string_view name;
  bool required;
  void (*read)(Record& record, const Pg::Cell& cell);
};

// The fields of each stored record, in record order (declared in record_fields.hpp).
template <class Record>
std::span<const Field<Record>> record_fields();

namespace detail {

template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

}  // namespace detail

// A field reader that decodes the column into one member with Pg::Decode.
template <auto Member>
void read_member(typename detail::MemberOf<decltype(Member)>::Record& record, const Pg::Cell& cell) {
  record.*Member = Pg::Decode<typename detail::MemberOf<decltype(Member)>::Type>::from(cell);
}

template <class Record>
class RowReader {
 public:
  explicit RowReader(const Pg::Result& result) : RowReader(result, result.columns()) {}
  RowReader(const Pg::Result& result, int columns) : result_(result), fields_(record_fields<Record>()) {
    if (fields_.size() > 64) throw std::logic_error("RowReader: a record of more than 64 fields");
    columns_.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      const std::string_view name = result.column_name(c);
      std::optional<std::size_t> field;
      for (std::size_t f = 0; f < fields_.size() && !field; ++f)
        if (fields_[f].name == name) field = f;
      columns_.push_back(field);
    }
  }

  Record read(int row) const {
    Record record{};
    std::uint64_t supplied = 0;  // one bit per field
    const Pg::Row r = result_.row(row);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const int column = static_cast<int>(c);
      if (!columns_[c]) throw Pg::ColumnError("Unknown column: " + std::string(result_.column_name(column)));
      const Field<Record>& field = fields_[*columns_[c]];
      field.read(record, r.cell(column));
      supplied |= std::uint64_t{1} << *columns_[c];
    }
    for (std::size_t f = 0; f < fields_.size(); ++f)
      if (fields_[f].required && !(supplied & (std::uint64_t{1} << f)))
        throw Pg::ColumnError("Missing column " + std::string(fields_[f].name));
    return record;
  }

 private:
  const Pg::Result& result_;
  std::span<const Field<Record>> fields_;
  std::vector<std::optional<std::size_t>> columns_;  // the field of each column, if any
};

template <class Record>
std::vector<Record> read_rows(const Pg::Result& result) {
  std::vector<Record> records;
  if (result.empty()) return records;
  RowReader<Record> reader(result);
  records.reserve(static_cast<std::size_t>(result.size()));
  for (int row = 0; row < result.size(); ++row) records.push_back(reader.read(row));
  return records;
}

// The only row as a record, or nothing; Pg::Error "more than one row" for several.
template <class Record>
std::optional<Record> read_one_or_none(const Pg::Result& result) {
  if (result.size() > 1) throw Pg::Error("more than one row");
  if (result.empty()) return std::nullopt;
  return RowReader<Record>(result).read(0);
}

// The only row as a record; Pg::Error "no results" for none, "more than one row" for several.
template <class Record>
Record read_one(const Pg::Result& result) {
  if (result.empty()) throw Pg::Error("no results");
  return *read_one_or_none<Record>(result);
}

// Awaiting forms over a statement's result.
template <class Record>
Core::Task<std::vector<Record>> all_of(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return read_rows<Record>(result);
}

template <class Record>
Core::Task<Record> one_of(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return read_one<Record>(result);
}

template <class Record>
Core::Task<std::optional<Record>> one_or_none_of(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return read_one_or_none<Record>(result);
}

}  // namespace Pavona::Database
