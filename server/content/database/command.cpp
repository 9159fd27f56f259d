/*
 * Turns pending statements into the plain values the query modules return. Each helper takes over
 * the task it is given, awaits it and reduces the outcome to nothing, an optional first column or
 * a first column that has to exist. An error of the statement leaves through the await.
 */
#include "server/content/database/command.hpp"

#include "server/base/pg/result.hpp"

#include <utility>

namespace Pavona::Database {

namespace {

template <class T>
std::optional<T> first_column(const Pg::Result& result) {
  std::optional<Pg::Row> row = result.one_or_none();
  if (!row) return std::nullopt;
  return row->get<T>(0);
}

}  // namespace

Core::Task<void> completed(Core::Task<std::uint64_t> command) { co_await std::move(command); }

Core::Task<std::optional<std::string>> text_or_none(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return first_column<std::string>(result);
}

Core::Task<std::optional<std::int64_t>> bigint_or_none(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return first_column<std::int64_t>(result);
}

Core::Task<std::int64_t> only_bigint(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  co_return result.one().get<std::int64_t>(0);
}

}  // namespace Pavona::Database
