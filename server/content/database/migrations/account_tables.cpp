// Migrations 4 to 6: accounts, their sessions and the one-time nonces.
#include "server/content/database/migrations.hpp"

#include "server/base/pg/connection.hpp"

namespace Pavona::Database::Migrations {

// The 4 is the version that apply() records in pavona_migrations once the statements below have
// run.
CreateUsersTable::CreateUsersTable(Pg::Pool& db) : Migration(db, 4, "Pavona::Database::Migrations::CreateUsersTable") {}

Core::Task<Pg::Result> CreateUsersTable::up(Pg::Connection& db) {
  // Two unique rules guard the e-mail. The constraint compares it exactly, the index compares it
  // in lower case, so A@x and a@x cannot both have a row. The table comes first because the grant
  // and the index need it. IF NOT EXISTS looks at the name alone: a table already there keeps its
  // columns, whatever they are.
  return run_in_order(db, {"CREATE TABLE IF NOT EXISTS public.users\n"
                           "(\n"
                           "  updated timestamp with time zone,\n"
                           "  notifications text[],\n"
                           "  subscriptions text[],\n"
                           "  email text NOT NULL,\n"
                           "  preferences text,\n"
                           "  password text,\n"
                           "  token text,\n"
                           "  watched text[],\n"
                           "  feed_needs_update boolean,\n"
                           "  CONSTRAINT users_email_key UNIQUE (email)\n"
                           ");",
                           "GRANT ALL ON TABLE public.users TO current_user;",
                           "CREATE UNIQUE INDEX IF NOT EXISTS email_unique_idx\n"
                           "  ON public.users\n"
                           "  USING btree\n"
                           "  (lower(email) COLLATE pg_catalog.\"default\");"});
}

CreateSessionIdsTable::CreateSessionIdsTable(Pg::Pool& db)
    : Migration(db, 5, "Pavona::Database::Migrations::CreateSessionIdsTable") {}

Core::Task<Pg::Result> CreateSessionIdsTable::up(Pg::Connection& db) {
  // The e-mail is plain text without a foreign key, so the database neither checks that the
  // account exists nor removes its sessions along with it. It may also be null; only the id is
  // required.
  return run_in_order(db, {"CREATE TABLE IF NOT EXISTS public.session_ids\n"
                           "(\n"
                           "  id text NOT NULL,\n"
                           "  email text,\n"
                           "  issued timestamp with time zone,\n"
                           "  CONSTRAINT session_ids_pkey PRIMARY KEY (id)\n"
                           ");",
                           "GRANT ALL ON TABLE public.session_ids TO current_user;",
                           "CREATE INDEX IF NOT EXISTS session_ids_id_idx\n"
                           "  ON public.session_ids\n"
                           "  USING btree\n"
                           "  (id COLLATE pg_catalog.\"default\");"});
}

CreateNoncesTable::CreateNoncesTable(Pg::Pool& db)
    : Migration(db, 6, "Pavona::Database::Migrations::CreateNoncesTable") {}

Core::Task<Pg::Result> CreateNoncesTable::up(Pg::Connection& db) {
  // The unique constraint makes a second insert of the same nonce fail, though it lets several
  // null ones in, since nulls do not count as equal. `expire` is just a stored time: PostgreSQL
  // does not remove a row when it passes, so a statement has to compare or delete.
  return run_in_order(db, {"CREATE TABLE IF NOT EXISTS public.nonces\n"
                           "(\n"
                           "  nonce text,\n"
                           "  expire timestamp with time zone,\n"
                           "  CONSTRAINT nonces_id_key UNIQUE (nonce)\n"
                           ");",
                           "GRANT ALL ON TABLE public.nonces TO current_user;",
                           "CREATE INDEX IF NOT EXISTS nonces_nonce_idx\n"
                           "  ON public.nonces\n"
                           "  USING btree\n"
                           "  (nonce COLLATE pg_catalog.\"default\");"});
}

}  // namespace Pavona::Database::Migrations
