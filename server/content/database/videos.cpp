/*
 * Runs the statements on the videos table through the pool, turning rows into records and back.
 * Reads give whole rows as Video or, through select_text, the document's raw text with its
 * version. Writes first build the document's JSON on the blocking pool, then bind id, text and
 * time as $1 to $3.
 */
#include "server/content/database/videos.hpp"

#include "lib/json/format.hpp"
#include "lib/json/writer.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/pg/result.hpp"
#include "server/content/database/command.hpp"
#include "server/content/database/record_fields.hpp"

#include <boost/json/value.hpp>

#include <string>
#include <utility>

namespace Pavona::Database::Videos {

namespace {

constexpr std::string_view kSelect = "  SELECT * FROM videos\n  WHERE id = $1";
constexpr std::string_view kSelectMany = "  SELECT * FROM videos\n  WHERE id = ANY($1)";
// With no held version $2 and $3 are NULL, so the comparison is NULL rather than true and the ELSE
// branch sends the document. When both match, info comes back NULL while updated and xmin are
// still sent.
constexpr std::string_view kSelectText =
    "  SELECT updated, xmin, CASE WHEN updated = $2 AND xmin = $3::xid THEN NULL ELSE info END AS info\n"
    "  FROM videos\n  WHERE id = $1";
// Names no columns, so the values rely on the table's own order: id, info, updated.
constexpr std::string_view kInsert = "  INSERT INTO videos\n  VALUES ($1, $2, $3)\n  ON CONFLICT (id) DO NOTHING";
constexpr std::string_view kUpdate = "  UPDATE videos\n  SET (id, info, updated) = ($1, $2, $3)\n  WHERE id = $1";
constexpr std::string_view kDelete = "  DELETE FROM videos *\n  WHERE id = $1";
// The comparison is strict: with now() at 12:00, a row updated at 05:59 goes and one updated at
// 06:00 sharp stays.
constexpr std::string_view kDeleteExpired = "  DELETE FROM videos *\n  WHERE updated < (now() - interval '6 hours')";

// Compact JSON written member by member: Json::write takes a value, and wrapping the
// document in one would copy it whole.
std::string info_text(const Video& video) {
  std::string out;
  out += '{';
  for (const auto& member : video.info) {
    // A size above 1 means a member already follows the brace, so the first gets no comma and an
    // empty document gives {}.
    if (out.size() > 1) out += ',';
    Json::append_string(out, member.key());
    out += ':';
    Json::write(out, member.value());
  }
  out += '}';
  return out;
}

}  // namespace

Core::Task<std::optional<Video>> select(Pg::Pool& db, std::string_view id) {
  return one_or_none_of<Video>(db.query(kSelect, id));
}

Core::Task<std::vector<Video>> select(Pg::Pool& db, const std::vector<std::string>& ids) {
  return all_of<Video>(db.query(kSelectMany, ids));
}

Core::Task<std::optional<StoredText>> select_text(Pg::Pool& db, std::string_view id,
                                                  const std::optional<RowVersion>& held) {
  std::optional<Time> held_updated;
  std::optional<std::string> held_xmin;
  if (held) {
    held_updated = held->updated;
    held_xmin = held->xmin;
  }
  Pg::Result result = co_await db.query(kSelectText, id, held_updated, held_xmin);
  std::optional<Pg::Row> row = result.one_or_none();
  if (!row) co_return std::nullopt;
  StoredText stored{.version = {.updated = row->get<Time>(0), .xmin = row->get<std::string>(1)}, .info = std::nullopt};
  // An empty held differs from every version, so the text is read then too. On a match column 2 is
  // NULL and must not be read as a string.
  if (stored.version != held) stored.info = row->get<std::string>(2);
  co_return stored;
}

Core::Task<void> insert(Pg::Pool& db, const Video& video) {
  // A large document takes milliseconds to write: on the blocking pool, which only reads it.
  Core::Task<std::string> writing = Core::run_blocking([&video] { return info_text(video); });
  std::string info = co_await std::move(writing);
  Core::Task<void> storing = completed(db.exec(kInsert, video.id, std::move(info), video.updated));
  co_await std::move(storing);
}

Core::Task<void> update(Pg::Pool& db, const Video& video) {
  // The lambda holds video by reference, so the caller must keep it alive and unchanged until this
  // task ends.
  Core::Task<std::string> writing = Core::run_blocking([&video] { return info_text(video); });
  std::string info = co_await std::move(writing);
  Core::Task<void> storing = completed(db.exec(kUpdate, video.id, std::move(info), video.updated));
  co_await std::move(storing);
}

Core::Task<void> delete_(Pg::Pool& db, std::string_view id) { return completed(db.exec(kDelete, id)); }

Core::Task<void> delete_expired(Pg::Pool& db) { return completed(db.exec(kDeleteExpired)); }

}  // namespace Pavona::Database::Videos
