/*
 * Runs the statements on session_ids. The public functions are not coroutines: each starts a pool
 * call and passes its task to an adapter, completed where no rows are wanted, text_or_none for one
 * optional text and sessions for a list.
 */
#include "server/database/session_ids.hpp"

#include "server/database/command.hpp"
#include "server/pg/pool.hpp"

namespace Pavona::Database::SessionIDs {

namespace {

// There is no column list, so the values must follow the table's column order: id, email, issued.
// The issue time comes from the database's clock.
constexpr std::string_view kInsert = "  INSERT INTO session_ids\n  VALUES ($1, $2, now())";
constexpr std::string_view kSelectEmail = "  SELECT email FROM session_ids\n  WHERE id = $1";
// The column order matters, because sessions reads by position: 0 is id, 1 is issued.
constexpr std::string_view kSelectAll =
    "  SELECT id, issued FROM session_ids\n  WHERE email = $1\n  ORDER BY issued DESC";
constexpr std::string_view kDelete = "  DELETE FROM session_ids *\n  WHERE id = $1";
// Both must match, so an id that belongs to another email deletes nothing.
constexpr std::string_view kDeleteOfEmail =
    "  DELETE FROM session_ids *\n  WHERE id = $1 AND email = $2";
constexpr std::string_view kDeleteByEmail = "  DELETE FROM session_ids *\n  WHERE email = $1";

Core::Task<std::vector<Session>> sessions(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  std::vector<Session> list;
  list.reserve(static_cast<std::size_t>(result.size()));
  for (Pg::Row row : result) list.push_back({row.get<std::string>(0), row.get<Time>(1)});
  co_return list;
}

}  // namespace

Core::Task<void> insert(Pg::Pool& db, std::string_view sid, std::string_view email) {
  return completed(db.exec(kInsert, sid, email));
}

Core::Task<std::optional<std::string>> select_email(Pg::Pool& db, std::string_view sid) {
  return text_or_none(db.query(kSelectEmail, sid));
}

Core::Task<std::vector<Session>> select_all(Pg::Pool& db, std::string_view email) {
  return sessions(db.query(kSelectAll, email));
}

Core::Task<void> delete_(Pg::Pool& db, std::string_view sid) {
  return completed(db.exec(kDelete, sid));
}

Core::Task<void> delete_(Pg::Pool& db, std::string_view sid, std::string_view email) {
  return completed(db.exec(kDeleteOfEmail, sid, email));
}

Core::Task<void> delete_by_email(Pg::Pool& db, std::string_view email) {
  return completed(db.exec(kDeleteByEmail, email));
}

}  // namespace Pavona::Database::SessionIDs
