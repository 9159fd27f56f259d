/*
 * Builds the list of migration factories on the first call and returns that same list afterwards.
 * Entries stand in ascending version, so that playlists (8) exist before the entries (9) that
 * reference them.
 */
#include "server/content/database/migrations.hpp"

namespace Pavona::Database {

const std::vector<MigrationClass>& MIGRATION_CLASSES() {
  using namespace Migrations;
  static const std::vector<MigrationClass> classes = {
      make_migration<CreateChannelsTable>,       make_migration<CreateVideosTable>,
      make_migration<CreateChannelVideosTable>,  make_migration<CreateUsersTable>,
      make_migration<CreateSessionIdsTable>,     make_migration<CreateNoncesTable>,
      make_migration<CreateAnnotationsTable>,    make_migration<CreatePlaylistsTable>,
      make_migration<CreatePlaylistVideosTable>, make_migration<MakeVideosUnlogged>,
  };
  return classes;
}

}  // namespace Pavona::Database
