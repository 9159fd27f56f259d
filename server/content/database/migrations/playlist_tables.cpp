// Migrations 8 to 10: the users' playlists with their entries, and the unlogged video cache.
#include "server/content/database/migrations.hpp"

#include "server/base/pg/connection.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace Pavona::Database::Migrations {

CreatePlaylistsTable::CreatePlaylistsTable(Pg::Pool& db)
    : Migration(db, 8, "Pavona::Database::Migrations::CreatePlaylistsTable") {}

Core::Task<Pg::Result> CreatePlaylistsTable::up(Pg::Connection& db) {
  // CREATE TYPE has no IF NOT EXISTS form, hence the lookup. It is confined to the public schema,
  // so a type of the same name elsewhere does not count, and LIMIT 1 keeps one_or_none from
  // meeting several rows.
  Pg::Result type = co_await db.query(
      "  SELECT 1 AS one\n"
      "  FROM pg_type\n"
      "  INNER JOIN pg_namespace ON pg_namespace.oid = pg_type.typnamespace\n"
      "  WHERE pg_namespace.nspname = 'public'\n"
      "    AND pg_type.typname = 'privacy'\n"
      "  LIMIT 1;");
  const std::optional<Pg::Row> found = type.one_or_none();
  if (!found) {
    // The labels' order is also their sort order in PostgreSQL, and a value outside these three is
    // refused.
    co_await db.exec(
        "CREATE TYPE public.privacy AS ENUM\n"
        "(\n"
        "  'Public',\n"
        "  'Unlisted',\n"
        "  'Private'\n"
        ");");
  }
  // These run after the type exists, because the `privacy` column is declared with it.
  const std::vector<std::string_view> table = {
      "CREATE TABLE IF NOT EXISTS public.playlists\n"
      "(\n"
      "  title text,\n"
      "  id text primary key,\n"
      "  author text,\n"
      "  description text,\n"
      "  video_count integer,\n"
      "  created timestamptz,\n"
      "  updated timestamptz,\n"
      "  privacy privacy,\n"
      "  index int8[]\n"
      ");",
      "GRANT ALL ON public.playlists TO current_user;"};
  Pg::Result last = co_await run_in_order(db, table);
  co_return last;
}

CreatePlaylistVideosTable::CreatePlaylistVideosTable(Pg::Pool& db)
    : Migration(db, 9, "Pavona::Database::Migrations::CreatePlaylistVideosTable") {}

Core::Task<Pg::Result> CreatePlaylistVideosTable::up(Pg::Connection& db) {
  // The reference to playlists(id) needs version 8 applied first. It has no ON DELETE action, so a
  // playlist cannot be deleted while entries still point to it. The key pairs index with plid:
  // index 7 may occur in two playlists but only once in each, and neither column can be null.
  return run_in_order(db, {"CREATE TABLE IF NOT EXISTS public.playlist_videos\n"
                           "(\n"
                           "  title text,\n"
                           "  id text,\n"
                           "  author text,\n"
                           "  ucid text,\n"
                           "  length_seconds integer,\n"
                           "  published timestamptz,\n"
                           "  plid text references playlists(id),\n"
                           "  index int8,\n"
                           "  live_now boolean,\n"
                           "  PRIMARY KEY (index,plid)\n"
                           ");",
                           "GRANT ALL ON TABLE public.playlist_videos TO current_user;"});
}

MakeVideosUnlogged::MakeVideosUnlogged(Pg::Pool& db)
    : Migration(db, 10, "Pavona::Database::Migrations::MakeVideosUnlogged") {}

Core::Task<Pg::Result> MakeVideosUnlogged::up(Pg::Connection& db) {
  // Does nothing to a table version 2 made unlogged; a logged one is rewritten under an exclusive
  // lock. There is no IF EXISTS, so the table must be there.
  return run_in_order(db, {"ALTER TABLE public.videos SET UNLOGGED;"});
}

}  // namespace Pavona::Database::Migrations
