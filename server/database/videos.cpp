/*
 * Binds the fields of a Video to one SQL statement each and returns the pool's task through an
 * adapter that shapes the result. insert and update send the info object as JSON text built by
 * info_text.
 */
#include "server/database/videos.hpp"

#include "lib/json/format.hpp"
#include "lib/json/writer.hpp"
#include "server/database/command.hpp"
#include "server/database/record_fields.hpp"
#include "server/pg/pool.hpp"

#include <boost/json/value.hpp>

#include <string>

namespace Pavona::Database::Videos {

namespace {

constexpr std::string_view kSelect = "  SELECT * FROM videos\n  WHERE id = $1";
// Values are matched to columns by position, so $1, $2, $3 must stay in the table's order: id,
// info, updated.
constexpr std::string_view kInsert =
    "  INSERT INTO videos\n  VALUES ($1, $2, $3)\n  ON CONFLICT (id) DO NOTHING";
// $1 both picks the row and is written back as its id, so an update cannot rename a row.
constexpr std::string_view kUpdate =
    "  UPDATE videos\n  SET (id, info, updated) = ($1, $2, $3)\n  WHERE id = $1";
constexpr std::string_view kDelete = "  DELETE FROM videos *\n  WHERE id = $1";

// Compact JSON written member by member: Json::write takes a value, and wrapping the
// document in one would copy it whole.
std::string info_text(const Video& video) {
  std::string out;
  out += '{';
  for (const auto& member : video.info) {
    // The size is 1 while only the opening brace is there, so the first member gets no comma. An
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

Core::Task<void> insert(Pg::Pool& db, const Video& video) {
  return completed(db.exec(kInsert, video.id, info_text(video), video.updated));
}

Core::Task<void> update(Pg::Pool& db, const Video& video) {
  return completed(db.exec(kUpdate, video.id, info_text(video), video.updated));
}

Core::Task<void> delete_(Pg::Pool& db, std::string_view id) {
  return completed(db.exec(kDelete, id));
}

}  // namespace Pavona::Database::Videos
