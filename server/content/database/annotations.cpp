#include "server/content/database/annotations.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/command.hpp"
#include "server/content/database/record_fields.hpp"

namespace Pavona::Database::Annotations {

namespace {

// The column is read as text: an xml value's own output leaves out the document's XML
// declaration, so the stored document would come back changed, with another version tag.
constexpr std::string_view kSelect = "  SELECT id, annotations::text AS annotations FROM annotations\n  WHERE id = $1";
constexpr std::string_view kInsert = "  INSERT INTO annotations\n  VALUES ($1, $2)\n  ON CONFLICT DO NOTHING";

}  // namespace

Core::Task<std::optional<Annotation>> select(Pg::Pool& db, std::string_view id) {
  return one_or_none_of<Annotation>(db.query(kSelect, id));
}

Core::Task<void> insert(Pg::Pool& db, std::string_view id, std::string_view annotations) {
  return completed(db.exec(kInsert, id, annotations));
}

}  // namespace Pavona::Database::Annotations
