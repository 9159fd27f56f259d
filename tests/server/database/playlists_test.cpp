/*
 * Exercises playlist storage against a database: the playlist rows, their entry rows, and the
 * index list kept with a playlist, which fixes the order of its entries. A test runs as a
 * coroutine handed to TestSupport::run; it takes a pool from `schema_pool`, inserts a playlist and
 * only then its entries, since an entry for an unknown playlist is refused. Adding an entry also
 * changes the playlist's index list, count and update time, so a record held from before is stale
 * and the tests fetch it again with `reread`.
 */
#include "server/database/playlists.hpp"

#include "server/database/playlist_entries.hpp"
#include "server/database/playlist_videos.hpp"
#include "tests/server/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace DatabaseTests;
namespace Database = Pavona::Database;
using Pavona::PavonaPlaylist;
using Pavona::PlaylistPrivacy;
using Pavona::PlaylistVideo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Playlists : public DatabaseTest {};

// `created` fills both time fields, so a later `updated` shows that an operation touched the
// playlist. The id comes first here, but the record itself begins with the title.
PavonaPlaylist playlist(std::string id, std::string author, Pavona::Time created, std::string title = "t") {
  return PavonaPlaylist{std::move(title), std::move(id), std::move(author), "about", 0, created, created,
                        PlaylistPrivacy::Unlisted, {}};
}

// The title is built from `video_id` before the string is moved from. That is sound because a
// braced list is evaluated from left to right; a call with parentheses would not promise this
// order.
PlaylistVideo entry(std::string plid, std::int64_t index, std::string video_id) {
  return PlaylistVideo{"Title " + video_id, std::move(video_id), "A", "UCa", 61, utc(2019, 3, 4, 5, 6, 7),
                       std::move(plid), index, false};
}

std::vector<std::string> ids_of(const std::vector<PavonaPlaylist>& playlists) {
  std::vector<std::string> ids;
  for (const auto& p : playlists) ids.push_back(p.id);
  return ids;
}

std::vector<std::int64_t> indexes_of(const std::vector<PlaylistVideo>& entries) {
  std::vector<std::int64_t> out;
  for (const auto& e : entries) out.push_back(e.index);
  return out;
}

// Throws std::bad_optional_access if the playlist is gone, which ends the test there. `id` is held
// by reference across the await, so it must outlive the task; callers await it at once.
Task<PavonaPlaylist> reread(Pg::Pool& pool, const std::string& id) {
  std::optional<PavonaPlaylist> p = co_await Database::Playlists::select(pool, id);
  co_return p.value();
}

}  // namespace

TEST_F(Playlists, EntriesListInTheOrderOfTheIndexList) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const PavonaPlaylist p = playlist("PVPLa", "u@x", utc(2020, 1, 1));
    co_await Database::Playlists::insert(pool, p);
    // 2^40 does not fit 32 bits, so an index narrowed anywhere on its way would show.
    const std::int64_t big = std::int64_t{1} << 40;
    // The indexes go in as 7, 3, 2^40, so insertion order differs from numeric order and a sort by
    // index would be noticed.
    co_await Database::PlaylistEntries::add(pool, entry(p.id, 7, "a"));
    co_await Database::PlaylistEntries::add(pool, entry(p.id, 3, "b"));
    co_await Database::PlaylistEntries::add(pool, entry(p.id, big, "c"));

    PavonaPlaylist stored = co_await reread(pool, p.id);
    EXPECT_THAT(stored.index, ElementsAre(7, 3, big));
    EXPECT_EQ(stored.video_count, 3);
    EXPECT_GT(stored.updated, p.updated);

    std::vector<PlaylistVideo> all = co_await Database::PlaylistVideos::select(pool, p.id, stored.index, 100, 0);
    EXPECT_THAT(indexes_of(all), ElementsAre(7, 3, big));
    EXPECT_EQ(all[0], entry(p.id, 7, "a"));
    // The last two arguments are limit and offset: one entry after skipping one is index 3. An
    // offset equal to the count, or a limit of 0, gives an empty list.
    std::vector<PlaylistVideo> page = co_await Database::PlaylistVideos::select(pool, p.id, stored.index, 1, 1);
    EXPECT_THAT(indexes_of(page), ElementsAre(3));
    std::vector<PlaylistVideo> beyond = co_await Database::PlaylistVideos::select(pool, p.id, stored.index, 10, 3);
    EXPECT_THAT(beyond, IsEmpty());
    std::vector<PlaylistVideo> none = co_await Database::PlaylistVideos::select(pool, p.id, stored.index, 0, 0);
    EXPECT_THAT(none, IsEmpty());
    std::vector<std::string> ids = co_await Database::PlaylistVideos::select_ids(pool, p.id, stored.index, 2);
    EXPECT_THAT(ids, ElementsAre("a", "b"));
    std::optional<std::string> first = co_await Database::PlaylistVideos::select_first_id(pool, p.id, stored.index);
    EXPECT_EQ(first, "a");
    // This returns the entry's own index, not its place in the list: "c" stands third but gives
    // 2^40.
    std::optional<std::int64_t> index_of_c = co_await Database::PlaylistVideos::select_index(pool, p.id, "c");
    EXPECT_EQ(index_of_c, big);

    // An entry missing from the list comes last.
    std::vector<std::int64_t> stale_index(1, big);
    stale_index.push_back(7);
    std::vector<PlaylistVideo> stale = co_await Database::PlaylistVideos::select(pool, p.id, stale_index, 10, 0);
    EXPECT_THAT(indexes_of(stale), ElementsAre(big, 7, 3));

    // The 3 is an entry's index, not a position, and it comes before the playlist id.
    co_await Database::PlaylistEntries::remove(pool, 3, p.id);
    stored = co_await reread(pool, p.id);
    EXPECT_THAT(stored.index, ElementsAre(7, big));
    EXPECT_EQ(stored.video_count, 2);
    all = co_await Database::PlaylistVideos::select(pool, p.id, stored.index, 100, 0);
    EXPECT_THAT(indexes_of(all), ElementsAre(7, big));
    std::optional<std::int64_t> gone = co_await Database::PlaylistVideos::select_index(pool, p.id, "b");
    EXPECT_FALSE(gone);
  });
}

// The entry rows, the index list and the count change together or not at all.
TEST_F(Playlists, AFailedEntryChangeLeavesBothTablesAsTheyWere) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const PavonaPlaylist p = playlist("PVPLa", "u@x", utc(2020, 1, 1));
    co_await Database::Playlists::insert(pool, p);
    co_await Database::PlaylistEntries::add(pool, entry(p.id, 1, "a"));
    // Taken after the first successful add, because that add itself changes the playlist; only the
    // failing calls lie between the two snapshots.
    const PavonaPlaylist before = co_await reread(pool, p.id);

    // Two ways to fail: index 1 is already used in this playlist, and the second entry names a
    // playlist that does not exist.
    EXPECT_THROW(co_await Database::PlaylistEntries::add(pool, entry(p.id, 1, "again")), Pg::Error);
    EXPECT_THROW(co_await Database::PlaylistEntries::add(pool, entry("PVPLnone", 2, "b")), Pg::Error);
    const PavonaPlaylist after = co_await reread(pool, p.id);
    EXPECT_EQ(after, before);
    Pg::Result count = co_await pool.query("SELECT count(*) FROM playlist_videos");
    EXPECT_EQ(count.scalar<std::int64_t>(), 1);

    // The same index in another playlist is a different entry.
    co_await Database::Playlists::insert(pool, playlist("PVPLb", "u@x", utc(2020, 1, 1)));
    co_await Database::PlaylistEntries::add(pool, entry("PVPLb", 1, "a"));

    // Removes the playlist's row along with its entries, while the entry of the other playlist
    // with the same index stays.
    co_await Database::PlaylistEntries::delete_playlist(pool, p.id);
    std::optional<PavonaPlaylist> deleted = co_await Database::Playlists::select(pool, p.id);
    EXPECT_FALSE(deleted);
    Pg::Result left = co_await pool.query("SELECT plid FROM playlist_videos");
    EXPECT_EQ(left.scalar<std::string>(), "PVPLb");
  });
}

TEST_F(Playlists, OwnAndSavedPlaylistsOfAUser) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // The rows go in out of date order, so the sorted results below cannot come from insertion
    // order. The first four share author and privacy; what sets the saved one apart is its id,
    // which lacks the "PVPL" start.
    co_await Database::Playlists::insert(pool, playlist("PVPLnew", "u@x", utc(2022, 1, 1), "Beta"));
    co_await Database::Playlists::insert(pool, playlist("PLsaved", "u@x", utc(2021, 1, 1), "Saved"));
    co_await Database::Playlists::insert(pool, playlist("PVPLold", "u@x", utc(2020, 1, 1), "Gamma"));
    co_await Database::Playlists::insert(pool, playlist("PVPLmid", "u@x", utc(2021, 6, 1), "Alpha"));
    co_await Database::Playlists::insert(pool, playlist("PVPLelse", "v@x", utc(2019, 1, 1), "Other"));

    // Oldest first by creation time: 2020, June 2021, 2022.
    std::vector<PavonaPlaylist> created = co_await Database::Playlists::select_created(pool, "u@x");
    EXPECT_THAT(ids_of(created), ElementsAre("PVPLold", "PVPLmid", "PVPLnew"));
    std::vector<PavonaPlaylist> saved = co_await Database::Playlists::select_saved(pool, "u@x");
    EXPECT_THAT(ids_of(saved), ElementsAre("PLsaved"));
    std::vector<PavonaPlaylist> all = co_await Database::Playlists::select_all(pool, "u@x");
    // Both this list and the count below include the saved playlist, giving 3 + 1 = 4.
    EXPECT_EQ(all.size(), 4u);
    const std::int64_t owned = co_await Database::Playlists::count_owned_by(pool, "u@x");
    EXPECT_EQ(owned, 4);
    // Ordered by title, not by creation time, and without the saved playlist.
    auto titles = co_await Database::Playlists::select_user_created_playlists(pool, "u@x");
    using Pair = std::pair<std::string, std::string>;
    EXPECT_THAT(titles, ElementsAre(Pair{"PVPLmid", "Alpha"}, Pair{"PVPLnew", "Beta"}, Pair{"PVPLold", "Gamma"}));
    std::optional<std::string> found = co_await Database::Playlists::exists(pool, "PLsaved");
    EXPECT_EQ(found, "PLsaved");
    std::optional<std::string> missing = co_await Database::Playlists::exists(pool, "PVPLzzz");
    EXPECT_FALSE(missing);
  });
}

TEST_F(Playlists, UpdatesRewriteTheirColumnsAndTheLabelsRoundTrip) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    PavonaPlaylist p = playlist("PVPLa", "u@x", utc(2020, 1, 1));
    co_await Database::Playlists::insert(pool, p);
    // The playlist starts as Unlisted, so ending with Unlisted makes each round a real change of
    // privacy.
    const std::vector<PlaylistPrivacy> privacies = {PlaylistPrivacy::Public, PlaylistPrivacy::Private,
                                                    PlaylistPrivacy::Unlisted};
    for (PlaylistPrivacy privacy : privacies) {
      co_await Database::Playlists::update(pool, p.id, "Renamed", privacy, "new text", utc(2050, 2, 3));
      // `p` follows along as the expected record; comparing it whole also covers fields that the
      // update must leave alone.
      p.title = "Renamed";
      p.privacy = privacy;
      p.description = "new text";
      p.updated = utc(2050, 2, 3);
      const PavonaPlaylist stored = co_await reread(pool, p.id);
      EXPECT_EQ(stored, p);
      // Reads the stored label as plain text, past the conversion that `select` uses, so a wrong
      // mapping that undoes itself on reading would still show.
      Pg::Result label = co_await pool.query("SELECT privacy::text FROM playlists");
      EXPECT_EQ(label.scalar<std::string>(), Pavona::to_string(privacy));
    }
    // The description comes before the id, the reverse of `update`; both are strings, so swapping
    // them would still compile.
    co_await Database::Playlists::update_description(pool, "imported", p.id);
    const PavonaPlaylist described = co_await reread(pool, p.id);
    EXPECT_EQ(described.description, "imported");

    // Updating an unknown id neither throws nor creates a row.
    co_await Database::Playlists::update(pool, "PVPLnone", "x", PlaylistPrivacy::Public, "", utc(2050, 1, 1));
    std::optional<PavonaPlaylist> none = co_await Database::Playlists::select(pool, "PVPLnone");
    EXPECT_FALSE(none);

    // A NULL description is read as an empty string.
    co_await pool.exec("UPDATE playlists SET description = NULL");
    const PavonaPlaylist blank = co_await reread(pool, p.id);
    EXPECT_EQ(blank.description, "");
    // The lower-case spelling is not a label that the column accepts, so PostgreSQL raises an
    // error.
    EXPECT_THROW(co_await pool.exec("UPDATE playlists SET privacy = 'public'"), Pg::Error);
  });
}
