// Migrations 1 to 3 and 7: the tables of platform data the server caches.
#include "server/content/database/migrations.hpp"

#include "server/base/pg/connection.hpp"

namespace Pavona::Database::Migrations {

CreateChannelsTable::CreateChannelsTable(Pg::Pool& db)
    : Migration(db, 1, "Pavona::Database::Migrations::CreateChannelsTable") {}

Core::Task<Pg::Result> CreateChannelsTable::up(Pg::Connection& db) {
  // The column order is part of the contract: the insert in channels.cpp lists no columns and
  // binds id, author, updated, deleted and subscribed by position. Its ON CONFLICT (id) also
  // relies on the unique constraint on id, without which PostgreSQL rejects the statement.
  return run_in_order(db, {"CREATE TABLE IF NOT EXISTS public.channels\n"
                           "(\n"
                           "  id text NOT NULL,\n"
                           "  author text,\n"
                           "  updated timestamp with time zone,\n"
                           "  deleted boolean,\n"
                           "  subscribed timestamp with time zone,\n"
                           "  CONSTRAINT channels_id_key UNIQUE (id)\n"
                           ");",
                           "GRANT ALL ON TABLE public.channels TO current_user;",
                           "CREATE INDEX IF NOT EXISTS channels_id_idx\n"
                           "  ON public.channels\n"
                           "  USING btree\n"
                           "  (id COLLATE pg_catalog.\"default\");"});
}

CreateVideosTable::CreateVideosTable(Pg::Pool& db)
    : Migration(db, 2, "Pavona::Database::Migrations::CreateVideosTable") {}

Core::Task<Pg::Result> CreateVideosTable::up(Pg::Connection& db) {
  // Unlogged tables skip the write-ahead log, which makes writes cheaper, but PostgreSQL empties
  // them after a crash, so only data that can be fetched again belongs here. If the table already
  // exists, the whole statement is skipped and a logged table stays logged; version 10 converts
  // it.
  return run_in_order(db, {"CREATE UNLOGGED TABLE IF NOT EXISTS public.videos\n"
                           "(\n"
                           "  id text NOT NULL,\n"
                           "  info text,\n"
                           "  updated timestamp with time zone,\n"
                           "  CONSTRAINT videos_pkey PRIMARY KEY (id)\n"
                           ");",
                           "GRANT ALL ON TABLE public.videos TO current_user;",
                           "CREATE UNIQUE INDEX IF NOT EXISTS id_idx\n"
                           "  ON public.videos\n"
                           "  USING btree\n"
                           "  (id COLLATE pg_catalog.\"default\");"});
}

CreateChannelVideosTable::CreateChannelVideosTable(Pg::Pool& db)
    : Migration(db, 3, "Pavona::Database::Migrations::CreateChannelVideosTable") {}

Core::Task<Pg::Result> CreateChannelVideosTable::up(Pg::Connection& db) {
  // The ten columns stand in the order in which channel_videos.cpp binds $1 to $10, so a column
  // added or moved here needs the insert changed with it. Views are bigint because a count may
  // pass 2147483647, the largest integer. The unique id serves the upsert, while the index on ucid
  // serves the search for one channel's recent uploads.
  return run_in_order(db, {"CREATE TABLE IF NOT EXISTS public.channel_videos\n"
                           "(\n"
                           "  id text NOT NULL,\n"
                           "  title text,\n"
                           "  published timestamp with time zone,\n"
                           "  updated timestamp with time zone,\n"
                           "  ucid text,\n"
                           "  author text,\n"
                           "  length_seconds integer,\n"
                           "  live_now boolean,\n"
                           "  premiere_timestamp timestamp with time zone,\n"
                           "  views bigint,\n"
                           "  CONSTRAINT channel_videos_id_key UNIQUE (id)\n"
                           ");",
                           "GRANT ALL ON TABLE public.channel_videos TO current_user;",
                           "CREATE INDEX IF NOT EXISTS channel_videos_ucid_idx\n"
                           "  ON public.channel_videos\n"
                           "  USING btree\n"
                           "  (ucid COLLATE pg_catalog.\"default\");"});
}

CreateAnnotationsTable::CreateAnnotationsTable(Pg::Pool& db)
    : Migration(db, 7, "Pavona::Database::Migrations::CreateAnnotationsTable") {}

Core::Task<Pg::Result> CreateAnnotationsTable::up(Pg::Connection& db) {
  // The xml type makes PostgreSQL parse each document on insert and refuse one that is not well
  // formed. No index is created separately, as the unique constraint brings its own on id, which
  // the lookup by id can use.
  return run_in_order(db, {"CREATE TABLE IF NOT EXISTS public.annotations\n"
                           "(\n"
                           "  id text NOT NULL,\n"
                           "  annotations xml,\n"
                           "  CONSTRAINT annotations_id_key UNIQUE (id)\n"
                           ");",
                           "GRANT ALL ON TABLE public.annotations TO current_user;"});
}

}  // namespace Pavona::Database::Migrations
