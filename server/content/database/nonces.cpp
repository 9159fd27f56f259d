/*
 * Runs each nonce operation as a single parameterized statement on the pool. Using a nonce up
 * overwrites its expiry with a fixed past date and keeps the row, so inserting the same value
 * again still conflicts and cannot revive it until delete_expired has removed the row.
 */
#include "server/content/database/nonces.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/command.hpp"

#include <chrono>
#include <cstdint>

namespace Pavona::Database::Nonces {

namespace {

constexpr std::string_view kInsert = "  INSERT INTO nonces\n  VALUES ($1, $2)\n  ON CONFLICT DO NOTHING";
constexpr std::string_view kSelect = "  SELECT * FROM nonces\n  WHERE nonce = $1";
constexpr std::string_view kUpdateSetExpired = "  UPDATE nonces\n  SET expire = $1\n  WHERE nonce = $2";

// Check and change are one UPDATE. Under PostgreSQL's default isolation a second one on the same
// row waits, tests `expire > $3` again on the new value and matches nothing.
constexpr std::string_view kUseUp = "  UPDATE nonces\n  SET expire = $1\n  WHERE nonce = $2 AND expire > $3";

constexpr std::string_view kDeleteExpired = "  DELETE FROM nonces *\n  WHERE expire < now()";
constexpr Time kUsed = std::chrono::sys_days(std::chrono::year(1990) / 1 / 1);

Core::Task<std::optional<Nonce>> nonce_or_none(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  std::optional<Pg::Row> row = result.one_or_none();
  if (!row) co_return std::nullopt;
  co_return Nonce{row->get<std::string>("nonce"), row->get<Time>("expire")};
}

}  // namespace

Core::Task<void> insert(Pg::Pool& db, std::string_view nonce, Time expire) {
  return completed(db.exec(kInsert, nonce, expire));
}

Core::Task<std::optional<Nonce>> select(Pg::Pool& db, std::string_view nonce) {
  return nonce_or_none(db.query(kSelect, nonce));
}

Core::Task<void> update_set_expired(Pg::Pool& db, std::string_view nonce) {
  return completed(db.exec(kUpdateSetExpired, kUsed, nonce));
}

Core::Task<bool> use_up(Pg::Pool& db, std::string_view nonce, Time now) {
  // exec gives the number of changed rows, which is 0 when the WHERE clause matched nothing.
  const std::uint64_t changed = co_await db.exec(kUseUp, kUsed, nonce, now);
  co_return changed == 1;
}

Core::Task<void> delete_expired(Pg::Pool& db) { return completed(db.exec(kDeleteExpired)); }

}  // namespace Pavona::Database::Nonces
