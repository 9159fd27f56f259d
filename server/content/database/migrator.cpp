/*
 * Collects the versions already stored in the table, builds one object from each factory in the
 * class list, sorts the objects by version and applies those whose version was not stored. The
 * stored versions are read once, before the first migration runs.
 */
#include "server/content/database/migrator.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <utility>

namespace Pavona::Database {

namespace {

constexpr std::string_view kCreateTable =
    "  CREATE TABLE IF NOT EXISTS public.pavona_migrations (\n"
    "    id bigserial PRIMARY KEY,\n"
    "    version bigint NOT NULL\n"
    "  )";
constexpr std::string_view kSelectVersions = "SELECT version FROM public.pavona_migrations";

}  // namespace

Migrator::Migrator(Pg::Pool& db) : Migrator(db, MIGRATION_CLASSES(), std::cout) {}

Migrator::Migrator(Pg::Pool& db, std::vector<MigrationClass> classes, std::ostream& out)
    : db_(db), classes_(std::move(classes)), out_(out) {}

Core::Task<void> Migrator::migrate() {
  co_await db_.exec(kCreateTable);
  Pg::Result recorded = co_await db_.query(kSelectVersions);
  std::vector<std::int64_t> versions;
  for (Pg::Row row : recorded) versions.push_back(row.get<std::int64_t>(0));

  std::vector<std::unique_ptr<Migration>> migrations;
  for (MigrationClass make : classes_) migrations.push_back(make(db_));
  // The class list may come in any order; a stable sort keeps classes of equal version in their
  // listed order.
  std::stable_sort(migrations.begin(), migrations.end(),
                   [](const auto& a, const auto& b) { return a->version() < b->version(); });

  bool ran = false;
  for (const auto& migration : migrations) {
    // Looks for the exact version instead of comparing with the highest one: with 1 and 3 stored
    // and 1, 2, 3 listed, 2 still runs.
    if (std::find(versions.begin(), versions.end(), migration->version()) != versions.end()) continue;
    // std::endl flushes, so the name is visible even if apply() then throws.
    out_ << "Running migration: " << migration->name() << std::endl;
    co_await migration->apply();
    ran = true;
  }
  if (!ran) out_ << "No migrations to run." << std::endl;
}

}  // namespace Pavona::Database
