/*
 * Applies one schema step: inside a single transaction the derived class's `up` runs first and the
 * version row follows on the same connection. Implementations of `up` can use run_in_order to send
 * their statements singly.
 */
#include "server/content/database/migration.hpp"

#include "server/base/pg/pool.hpp"

#include <cstddef>
#include <utility>

namespace Pavona::Database {

namespace {

constexpr std::string_view kRecordVersion = "INSERT INTO public.pavona_migrations (version) VALUES ($1)";

}  // namespace

Migration::Migration(Pg::Pool& db, std::int64_t version, std::string name)
    : db_(db), version_(version), name_(std::move(name)) {}

Core::Task<void> Migration::apply() {
  if (applied_) co_return;
  auto body = [this](Pg::Connection& c) -> Core::Task<void> {
    co_await up(c);
    co_await c.exec(kRecordVersion, version_);
    applied_ = true;
  };
  co_await db_.transaction(body);
}

Core::Task<Pg::Result> Migration::run_in_order(Pg::Connection& db, std::vector<std::string_view> statements) {
  // Stops one short: of three statements, 0 and 1 run here and 2 below, where its result is kept.
  for (std::size_t i = 0; i + 1 < statements.size(); ++i) co_await db.exec(statements[i]);
  Pg::Result last = co_await db.query(statements.back());
  co_return last;
}

}  // namespace Pavona::Database
