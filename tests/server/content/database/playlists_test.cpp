/*
 * Runs the playlist statements against a PostgreSQL test database and compares their answers with
 * what the tables hold. A playlist row keeps an ordered list of entry keys and a count beside the
 * separate entry rows, so the tests change entries through PlaylistEntries, read the row back with
 * `reread`, and check that list, count and rows agree. `playlist` and `entry` build records with
 * fixed filler values, which lets whole records be compared. Test bodies are coroutines driven by
 * TestSupport::run; the two tests that race many writers keep their counters outside it and check
 * them after it returns.
 */
#include "server/content/database/playlists.hpp"

#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/connection.hpp"
#include "server/base/pg/database_url.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "tests/server/content/database/database_test.hpp"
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

// `created` fills both the created and the updated field, so a later `updated` shows that a
// statement touched the row. The list starts empty and the count at 0, in step with each other.
PavonaPlaylist playlist(std::string id, std::string author, Pavona::Time created, std::string title = "t") {
  return PavonaPlaylist{std::move(title), std::move(id), std::move(author),         "about", 0,
                        created,          created,       PlaylistPrivacy::Unlisted, {}};
}

// The order inside the braces matters: initializers run from left to right, so the title is built
// from `video_id` before the next field moves the string away.
PlaylistVideo entry(std::string plid, std::int64_t index, std::string video_id) {
  return PlaylistVideo{"Title " + video_id,      std::move(video_id), "A",   "UCa", 61,
                       utc(2019, 3, 4, 5, 6, 7), std::move(plid),     index, false};
}

std::vector<std::string> ids_of(const std::vector<PavonaPlaylist>& playlists) {
  std::vector<std::string> ids;
  ids.reserve(playlists.size());
  for (const auto& p : playlists) ids.push_back(p.id);
  return ids;
}

std::vector<std::int64_t> indexes_of(const std::vector<PlaylistVideo>& entries) {
  std::vector<std::int64_t> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.index);
  return out;
}

// Reads the stored row for tests that expect it to exist. If the playlist is absent, value()
// throws std::bad_optional_access, so a caller does not go on with an empty record.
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
    // 2^40 is 1099511627776, too large for 32 bits, so the key survives only if the list and the
    // entry column both keep 64 bits.
    const std::int64_t big = std::int64_t{1} << 40;
    // The keys go in as 7, 3, 2^40, which is not numeric order. A listing sorted by key would give
    // 3 first, so the expectations below tell list order from key order.
    co_await Database::PlaylistEntries::add(pool, entry(p.id, 7, "a"));
    co_await Database::PlaylistEntries::add(pool, entry(p.id, 3, "b"));
    co_await Database::PlaylistEntries::add(pool, entry(p.id, big, "c"));

    PavonaPlaylist stored = co_await reread(pool, p.id);
    EXPECT_THAT(stored.index, ElementsAre(7, 3, big));
    EXPECT_EQ(stored.video_count, 3);
    // The playlist was built with an `updated` in 2020, so a greater value shows that adding
    // entries also refreshed the row's timestamp.
    EXPECT_GT(stored.updated, p.updated);

    std::vector<PlaylistVideo> all = co_await Database::PlaylistVideos::select(pool, p.id, stored.index, 100, 0);
    EXPECT_THAT(indexes_of(all), ElementsAre(7, 3, big));
    EXPECT_EQ(all[0], entry(p.id, 7, "a"));
    // The last two arguments are limit and offset: one row after skipping one gives the second
    // key, 3. Further down, an offset of 3 skips the whole list and a limit of 0 asks for no rows;
    // both give an empty result, not an error.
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
    std::optional<std::int64_t> index_of_c = co_await Database::PlaylistVideos::select_index(pool, p.id, "c");
    EXPECT_EQ(index_of_c, big);

    // An entry missing from the list comes last.
    std::vector<std::int64_t> stale_index(1, big);
    // The list is now {2^40, 7} and lacks 3, although the row for 3 still exists. The listing must
    // not lose that row, so it comes back as 2^40, 7, 3.
    stale_index.push_back(7);
    std::vector<PlaylistVideo> stale = co_await Database::PlaylistVideos::select(pool, p.id, stale_index, 10, 0);
    EXPECT_THAT(indexes_of(stale), ElementsAre(big, 7, 3));

    // The entry key comes first here and the playlist id second. Removal has to take 3 out of the
    // list, lower the count to 2 and delete the row, and the checks after it look at all three
    // places.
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
    // Taken after the first successful add, so the comparison further down covers the timestamp,
    // list and count that this add left behind.
    const PavonaPlaylist before = co_await reread(pool, p.id);

    // The first add reuses key 1 within the same playlist and differs only in its video; the
    // second names a playlist that has no row. Called without a limit, `add` reports both as
    // Pg::Error, whereas with a limit a missing playlist comes back as Change::NoPlaylist.
    EXPECT_THROW(co_await Database::PlaylistEntries::add(pool, entry(p.id, 1, "again")), Pg::Error);
    EXPECT_THROW(co_await Database::PlaylistEntries::add(pool, entry("PVPLnone", 2, "b")), Pg::Error);
    const PavonaPlaylist after = co_await reread(pool, p.id);
    EXPECT_EQ(after, before);
    // Counts the rows directly, because an entry row left over from a failed add would not show in
    // the playlist's list or count.
    Pg::Result count = co_await pool.query("SELECT count(*) FROM playlist_videos");
    EXPECT_EQ(count.scalar<std::int64_t>(), 1);

    // The same index in another playlist is a different entry.
    co_await Database::Playlists::insert(pool, playlist("PVPLb", "u@x", utc(2020, 1, 1)));
    co_await Database::PlaylistEntries::add(pool, entry("PVPLb", 1, "a"));

    co_await Database::PlaylistEntries::delete_playlist(pool, p.id);
    std::optional<PavonaPlaylist> deleted = co_await Database::Playlists::select(pool, p.id);
    EXPECT_FALSE(deleted);
    // Once the first playlist is deleted, its entry must be gone too, while the entry with the
    // same key 1 in PVPLb stays.
    Pg::Result left = co_await pool.query("SELECT plid FROM playlist_videos");
    EXPECT_EQ(left.scalar<std::string>(), "PVPLb");
  });
}

TEST_F(Playlists, OwnAndSavedPlaylistsOfAUser) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // The insertion order matches neither expected order. By creation date the PVPL lists are old,
    // mid, new; by title they are Alpha, Beta, Gamma, which is mid, new, old. A query without its
    // ORDER BY would therefore be likely to show.
    co_await Database::Playlists::insert(pool, playlist("PVPLnew", "u@x", utc(2022, 1, 1), "Beta"));
    co_await Database::Playlists::insert(pool, playlist("PLsaved", "u@x", utc(2021, 1, 1), "Saved"));
    co_await Database::Playlists::insert(pool, playlist("PVPLold", "u@x", utc(2020, 1, 1), "Gamma"));
    co_await Database::Playlists::insert(pool, playlist("PVPLmid", "u@x", utc(2021, 6, 1), "Alpha"));
    co_await Database::Playlists::insert(pool, playlist("PVPLelse", "v@x", utc(2019, 1, 1), "Other"));

    // The same author owns PLsaved, but its id starts with PL and not PVPL, so it belongs to the
    // saved lists and not the created ones. The total and the owned count take in both kinds: 3 +
    // 1 = 4, with the list of v@x left out.
    std::vector<PavonaPlaylist> created = co_await Database::Playlists::select_created(pool, "u@x");
    EXPECT_THAT(ids_of(created), ElementsAre("PVPLold", "PVPLmid", "PVPLnew"));
    std::vector<PavonaPlaylist> saved = co_await Database::Playlists::select_saved(pool, "u@x");
    EXPECT_THAT(ids_of(saved), ElementsAre("PLsaved"));
    std::vector<PavonaPlaylist> all = co_await Database::Playlists::select_all(pool, "u@x");
    EXPECT_EQ(all.size(), 4u);
    const std::int64_t owned = co_await Database::Playlists::count_owned_by(pool, "u@x");
    EXPECT_EQ(owned, 4);
    auto titles = co_await Database::Playlists::select_user_created_playlists(pool, "u@x");
    using Pair = std::pair<std::string, std::string>;
    EXPECT_THAT(titles, ElementsAre(Pair{"PVPLmid", "Alpha"}, Pair{"PVPLnew", "Beta"}, Pair{"PVPLold", "Gamma"}));
    // The answer is the id itself when the playlist exists and an empty optional when it does not,
    // rather than a bool.
    std::optional<std::string> found = co_await Database::Playlists::exists(pool, "PLsaved");
    EXPECT_EQ(found, "PLsaved");
    std::optional<std::string> missing = co_await Database::Playlists::exists(pool, "PVPLzzz");
    EXPECT_FALSE(missing);
  });
}

// Thirty inserts at once for an author of 98 playlists, on as many connections as the pool
// gives: two are stored, whatever order the statements run in.
TEST_F(Playlists, InsertsAtOnceNeverPassTheLimit) {
  constexpr int kAtOnce = 30;
  int stored = 0;
  int done = 0;
  std::vector<std::string> errors;
  std::int64_t owned = 0;
  TestSupport::run([&]() -> Task<void> {
    // Ten connections let several inserts overlap, which is what could push the count past the
    // limit. The long checkout timeout gives the rest time to queue for a connection instead of
    // failing.
    Pg::Pool pool = co_await schema_pool("max_pool_size=10&checkout_timeout=60");
    for (int n = 0; n < 98; ++n)
      co_await Database::Playlists::insert(pool, playlist("PVPLhad" + std::to_string(n), "u@x", utc(2020, 1, 1)));
    Pavona::Core::Event finished;
    // The captures live in the lambda object `one`, not in the coroutine frames it creates, so
    // `one` and the locals it refers to have to stay in scope while the tasks run. An exception is
    // recorded here because nothing awaits a spawned task's result.
    auto one = [&](int n) -> Task<void> {
      try {
        if (co_await Database::Playlists::insert_within(
                pool, playlist("PVPLnew" + std::to_string(n), "u@x", utc(2021, 1, 1)), 100))
          ++stored;
      } catch (const std::exception& e) {
        errors.push_back(e.what());
      }
      // Stands after the catch so that a failed insert is counted as well; otherwise the total
      // would not reach kAtOnce and the waiter would sit until its timeout.
      if (++done == kAtOnce) finished.notify_all();
    };
    for (int n = 0; n < kAtOnce; ++n) Pavona::Core::spawn(one(n), "insert");
    // `done` is tested before waiting, because the last task may already have notified. The wait
    // gives false on timeout, which ends the loop and leaves the check on `done` to report the
    // shortfall.
    while (done < kAtOnce && co_await finished.wait(Pavona::Core::after(std::chrono::seconds(60)))) {
    }
    owned = co_await Database::Playlists::count_owned_by(pool, "u@x");
  });
  EXPECT_EQ(done, kAtOnce);
  EXPECT_THAT(errors, ::testing::IsEmpty());
  // 100 - 98 leaves room for two. The other 28 calls must return false rather than throw, which is
  // why the error list has to be empty too.
  EXPECT_EQ(stored, 2);
  EXPECT_EQ(owned, 100);
}

TEST_F(Playlists, UpdatesRewriteTheirColumnsAndTheLabelsRoundTrip) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    PavonaPlaylist p = playlist("PVPLa", "u@x", utc(2020, 1, 1));
    co_await Database::Playlists::insert(pool, p);
    const std::vector<PlaylistPrivacy> privacies = {PlaylistPrivacy::Public, PlaylistPrivacy::Private,
                                                    PlaylistPrivacy::Unlisted};
    // The stored privacy starts as Unlisted, so beginning with Public and ending with Unlisted
    // makes each round change the label.
    for (PlaylistPrivacy privacy : privacies) {
      co_await Database::Playlists::update(pool, p.id, "Renamed", privacy, "new text", utc(2050, 2, 3));
      // `p` is changed in the same way as the row, and the whole record is then compared. That
      // also shows that id, author, created, count and list were left alone.
      p.title = "Renamed";
      p.privacy = privacy;
      p.description = "new text";
      p.updated = utc(2050, 2, 3);
      const PavonaPlaylist stored = co_await reread(pool, p.id);
      EXPECT_EQ(stored, p);
      Pg::Result label = co_await pool.query("SELECT privacy::text FROM playlists");
      EXPECT_EQ(label.scalar<std::string>(), Pavona::to_string(privacy));
    }
    co_await Database::Playlists::update_description(pool, "imported", p.id);
    const PavonaPlaylist described = co_await reread(pool, p.id);
    EXPECT_EQ(described.description, "imported");

    // Updating an unknown id is not an error and must not create a row.
    co_await Database::Playlists::update(pool, "PVPLnone", "x", PlaylistPrivacy::Public, "", utc(2050, 1, 1));
    std::optional<PavonaPlaylist> none = co_await Database::Playlists::select(pool, "PVPLnone");
    EXPECT_FALSE(none);

    // The column may hold NULL but the record's description is a plain string, so NULL reads as an
    // empty one.
    co_await pool.exec("UPDATE playlists SET description = NULL");
    const PavonaPlaylist blank = co_await reread(pool, p.id);
    EXPECT_EQ(blank.description, "");
    // Enum labels are case-sensitive in PostgreSQL: 'Public' is a label and 'public' is refused.
    EXPECT_THROW(co_await pool.exec("UPDATE playlists SET privacy = 'public'"), Pg::Error);
  });
}

namespace {

// Tally shared by the spawned adds. `finished` counts coroutines that ended in whatever way, while
// `done` and `full` count two of the answers. It has to outlive the coroutines, since they hold it
// by reference.
struct Adds {
  int done = 0;
  int finished = 0;
  int full = 0;
  std::vector<std::string> errors;
  Pavona::Core::Event all_finished;
};

// `plid` is taken by value so that the coroutine keeps its own copy after the spawning expression
// ends; `pool` and `adds` are references the caller must keep alive. `of` is the number of adds at
// which the waiter is woken.
Task<void> add_one(Pg::Pool& pool, std::string plid, std::int64_t key, int limit, int of, Adds& adds) {
  try {
    const Database::PlaylistEntries::Change change =
        co_await Database::PlaylistEntries::add(pool, entry(plid, key, "v" + std::to_string(key)), limit);
    if (change == Database::PlaylistEntries::Change::Done) ++adds.done;
    if (change == Database::PlaylistEntries::Change::Full) ++adds.full;
  } catch (const std::exception& e) {
    adds.errors.push_back(e.what());
  }
  if (++adds.finished == of) adds.all_finished.notify_all();
}

}  // namespace

// Twelve adds wait on the playlist's lock together and then take turns: the limit of five
// holds, and the list, the count and the entry rows agree.
TEST_F(Playlists, ConcurrentCheckedAddsStopAtTheLimit) {
  constexpr int kAdds = 12;
  constexpr int kLimit = 5;
  Adds adds;
  std::int64_t waiting = 0;
  TestSupport::run([&]() -> Task<void> {
    // A blocked add keeps its connection, so the pool must have room for twelve at once. With
    // fewer, some adds would queue for a connection, not show up as lock waiters, and `waiting`
    // could not reach kAdds.
    Pg::Pool pool = co_await schema_pool("max_pool_size=13&checkout_timeout=60");
    co_await Database::Playlists::insert(pool, playlist("PVPLfull", "u@x", utc(2020, 1, 1)));
    // The lock is held on a connection outside the pool, so it does not use up one that the adds
    // need. The open transaction keeps the playlist row locked until the COMMIT below.
    auto holder = co_await Pg::Connection::open(Pg::DatabaseUrl::parse(database_.url()).connection);
    co_await holder->exec("BEGIN");
    co_await holder->exec("SELECT 1 FROM playlists WHERE id = 'PVPLfull' FOR UPDATE");
    for (int n = 0; n < kAdds; ++n) Pavona::Core::spawn(add_one(pool, "PVPLfull", n, kLimit, kAdds, adds), "add");
    const auto give_up = Pavona::Core::after(std::chrono::seconds(30));
    // Polls until all twelve adds are blocked. Both lock types are counted because PostgreSQL lets
    // the first waiter wait on the holder's transaction id while later ones queue for the tuple
    // lock.
    while (waiting < kAdds && Pavona::Core::Clock::now() < give_up) {
      Pg::Result blocked = co_await holder->query(
          "SELECT count(*) FROM pg_locks WHERE NOT granted AND locktype IN ('transactionid', 'tuple')");
      waiting = blocked.scalar<std::int64_t>();
    }
    // Ending the transaction releases the row, and the adds then proceed one after another.
    co_await holder->exec("COMMIT");
    while (adds.finished < kAdds) {
      const bool woken = co_await adds.all_finished.wait(Pavona::Core::after(std::chrono::seconds(60)));
      if (!woken) break;
    }
    const PavonaPlaylist stored = co_await reread(pool, "PVPLfull");
    EXPECT_EQ(stored.index.size(), static_cast<std::size_t>(kLimit));
    EXPECT_EQ(stored.video_count, kLimit);
    Pg::Result rows = co_await pool.query("SELECT count(*) FROM playlist_videos WHERE plid = 'PVPLfull'");
    EXPECT_EQ(rows.scalar<std::int64_t>(), kLimit);
  });
  // Shows that the adds really were queued together; without it the limit could hold merely
  // because they ran one by one. Of the twelve, five are stored and 12 - 5 = 7 are told the list
  // is full.
  EXPECT_EQ(waiting, kAdds);
  EXPECT_THAT(adds.errors, IsEmpty());
  EXPECT_EQ(adds.done, kLimit);
  EXPECT_EQ(adds.full, kAdds - kLimit);
}

TEST_F(Playlists, CheckedChangesNameWhatTheyFoundAndChangeNothingElse) {
  using Database::PlaylistEntries::Change;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Database::Playlists::insert(pool, playlist("PVPLa", "u@x", utc(2020, 1, 1)));
    // The three entries share the video id "v". A playlist may hold a video more than once,
    // because an entry is identified by its key.
    for (std::int64_t key : {10, 20, 30}) co_await Database::PlaylistEntries::add(pool, entry("PVPLa", key, "v"));
    const PavonaPlaylist before = co_await reread(pool, "PVPLa");

    // The limit is the size the list may reach, not the number still to add: three entries against
    // a limit of 3 leave no room, and a negative limit counts as full as well.
    EXPECT_EQ(co_await Database::PlaylistEntries::add(pool, entry("PVPLa", 40, "w"), 3), Change::Full);
    EXPECT_EQ(co_await Database::PlaylistEntries::add(pool, entry("PVPLa", 40, "w"), -1), Change::Full);
    EXPECT_EQ(co_await Database::PlaylistEntries::add(pool, entry("PVPLnone", 40, "w"), 9), Change::NoPlaylist);
    EXPECT_EQ(co_await Database::PlaylistEntries::remove(pool, 99, "PVPLa"), Change::NoEntry);
    EXPECT_EQ(co_await Database::PlaylistEntries::remove(pool, 10, "PVPLnone"), Change::NoPlaylist);
    EXPECT_EQ(co_await Database::PlaylistEntries::move_before(pool, "PVPLa", 99, std::nullopt), Change::NoEntry);
    // The key 10 exists but the one to place it before does not, so nothing moves; the key is not
    // put at the end instead.
    EXPECT_EQ(co_await Database::PlaylistEntries::move_before(pool, "PVPLa", 10, 99), Change::NoEntry);
    EXPECT_EQ(co_await Database::PlaylistEntries::move_before(pool, "PVPLnone", 10, 20), Change::NoPlaylist);
    EXPECT_EQ(co_await reread(pool, "PVPLa"), before);
    Pg::Result rows = co_await pool.query("SELECT count(*) FROM playlist_videos");
    EXPECT_EQ(rows.scalar<std::int64_t>(), 3);

    // With a limit of 4 the fourth entry fits, giving 10, 20, 30, 40. Removing 20 then leaves 10,
    // 30, 40 and a count of 3.
    EXPECT_EQ(co_await Database::PlaylistEntries::add(pool, entry("PVPLa", 40, "w"), 4), Change::Done);
    EXPECT_EQ(co_await Database::PlaylistEntries::remove(pool, 20, "PVPLa"), Change::Done);
    const PavonaPlaylist after = co_await reread(pool, "PVPLa");
    EXPECT_THAT(after.index, ElementsAre(10, 30, 40));
    EXPECT_EQ(after.video_count, 3);
  });
}

// One move applied to the list 1, 2, 3, 4. An empty `before` means the end of the list, and `want`
// is the whole list afterwards.
struct MoveCase {
  std::int64_t key;
  std::optional<std::int64_t> before;
  std::vector<std::int64_t> want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MoveCase. A failing case then prints as, for example, "4 before 1".
void PrintTo(const MoveCase& c, std::ostream* os) {
  *os << c.key << " before " << (c.before ? std::to_string(*c.before) : std::string("the end"));
}

class MoveBefore : public DatabaseTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveBefore, PutsTheKeyJustBeforeTheOtherOrLast) {
  const MoveCase& c = GetParam();
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const PavonaPlaylist p = playlist("PVPLm", "u@x", utc(2020, 1, 1));
    co_await Database::Playlists::insert(pool, p);
    for (std::int64_t key : {1, 2, 3, 4}) co_await Database::PlaylistEntries::add(pool, entry(p.id, key, "v"));
    const Database::PlaylistEntries::Change change =
        co_await Database::PlaylistEntries::move_before(pool, p.id, c.key, c.before);
    // Done is expected even for moves that change nothing, such as 2 before 2.
    EXPECT_EQ(change, Database::PlaylistEntries::Change::Done);
    const PavonaPlaylist stored = co_await reread(pool, p.id);
    EXPECT_EQ(stored.index, c.want);
    EXPECT_EQ(stored.video_count, 4);
    // Listing through the stored order shows that the entry rows still match the list's keys after
    // the move.
    std::vector<PlaylistVideo> listed = co_await Database::PlaylistVideos::select(pool, p.id, stored.index, 100, 0);
    EXPECT_EQ(indexes_of(listed), c.want);
  });
}

// The target place is found as if the key had been taken out first: for 1 before 4, {2, 3, 4}
// becomes {2, 3, 1, 4}. The last three cases leave the order as it was: 4 to the end, 2 before
// itself, and 2 before 3, where it already stands.
INSTANTIATE_TEST_SUITE_P(Moves, MoveBefore,
                         ::testing::Values(MoveCase{4, 1, {4, 1, 2, 3}}, MoveCase{1, 4, {2, 3, 1, 4}},
                                           MoveCase{1, 3, {2, 1, 3, 4}}, MoveCase{3, 2, {1, 3, 2, 4}},
                                           MoveCase{2, std::nullopt, {1, 3, 4, 2}},
                                           MoveCase{4, std::nullopt, {1, 2, 3, 4}}, MoveCase{2, 2, {1, 2, 3, 4}},
                                           MoveCase{2, 3, {1, 2, 3, 4}}));
