#pragma once
// The rows of one statement and typed readers for their columns. Readers check the column's
// type and throw ColumnError naming the column when it does not fit:
//   bool                   boolean
//   int32 / int64          smallint, integer (and bigint for int64), 64-bit safe
//   double                 real, double precision, numeric, the integer types
//   std::string            any column, in PostgreSQL's text form (text, xml, enum labels...)
//   Pg::Time               timestamp with time zone (and without, taken as UTC)
//   std::vector<string>    text[], varchar[], char[], name[]
//   std::vector<int64/32>  the integer array types
//   std::optional<T>       any of these, NULL as nothing
// A NULL read as anything but std::optional is a ColumnError too.
#include "server/base/pg/error.hpp"
#include "server/base/pg/param.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct pg_result;

namespace Pavona::Pg {

// One value of a result as the readers see it.
struct Cell {
  std::string_view text;
  bool null = false;
  unsigned type = 0;
  std::string_view column;
};

template <class T>
struct Decode;

#define NIMBREL_PG_DECODE(T)         \
  template <>                        \
  struct Decode<T> {                 \
    static T from(const Cell& cell); \
  }
NIMBREL_PG_DECODE(bool);
NIMBREL_PG_DECODE(std::int32_t);
NIMBREL_PG_DECODE(std::int64_t);
NIMBREL_PG_DECODE(double);
NIMBREL_PG_DECODE(std::string);
NIMBREL_PG_DECODE(Time);
NIMBREL_PG_DECODE(std::vector<std::string>);
NIMBREL_PG_DECODE(std::vector<std::int64_t>);
NIMBREL_PG_DECODE(std::vector<std::int32_t>);
#undef NIMBREL_PG_DECODE

template <class T>
struct Decode<std::optional<T>> {
  static std::optional<T> from(const Cell& cell) {
    if (cell.null) return std::nullopt;
    return Decode<T>::from(cell);
  }
};

class Result;

// A row of a Result; valid while the Result lives.
class Row {
 public:
  Row(const Result& result, int index) : result_(&result), index_(index) {}

  Cell cell(int column) const;
  // Throws ColumnError "Missing column <name>" when the result has no such column.
  Cell cell(std::string_view column) const;
  bool has(std::string_view column) const;
  bool is_null(int column) const { return cell(column).null; }

  template <class T>
  T get(int column) const {
    return Decode<T>::from(cell(column));
  }
  template <class T>
  T get(std::string_view column) const {
    return Decode<T>::from(cell(column));
  }
  // The value of a column the result may lack; `fallback` when it does.
  template <class T>
  T get_or(std::string_view column, T fallback) const {
    if (!has(column)) return fallback;
    return get<T>(column);
  }

 private:
  const Result* result_;
  int index_;
};

class Result {
 public:
  explicit Result(pg_result* result);
  Result(Result&&) noexcept;
  Result& operator=(Result&&) noexcept;
  ~Result();

  int size() const;  // rows
  bool empty() const { return size() == 0; }
  int columns() const;
  std::string_view column_name(int column) const;
  // Exact, case-sensitive match; nothing when absent.
  std::optional<int> column_index(std::string_view name) const;
  // Rows inserted, updated or deleted by a command; 0 for other statements.
  std::uint64_t affected() const;

  Row row(int index) const { return Row(*this, index); }
  // The only row; Error "no rows" or "more than one row" otherwise.
  Row one() const;
  // The only row or nothing; Error "more than one row" for two or more.
  std::optional<Row> one_or_none() const;
  // The first column of the first row; Error "no rows" when there is none.
  template <class T>
  T scalar() const {
    return first_row().get<T>(0);
  }

  // Throws ColumnError "Unknown column: <name>" for the first column, in result order, whose
  // name is not among `fields`: a record read from this result has nowhere to put it.
  void expect_columns(std::span<const std::string_view> fields) const;

  class iterator {
   public:
    iterator(const Result* result, int index) : result_(result), index_(index) {}
    Row operator*() const { return Row(*result_, index_); }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const Result* result_;
    int index_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  friend class Row;
  Row first_row() const;
  pg_result* result_;
};

}  // namespace Pavona::Pg
