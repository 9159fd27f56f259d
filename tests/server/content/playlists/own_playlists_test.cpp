// The server's own playlists over PostgreSQL: the lookup by id, creating one, its thumbnail
// and the page of its entries from an offset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/base/errors/exceptions.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/users/user.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

namespace {

using namespace DatabaseTests;
using Pavona::PavonaPlaylist;
using Pavona::PlaylistVideo;

class OwnPlaylists : public DatabaseTest {};

// The video id is derived from the index, so index 1000 gives "vid1000", which the thumbnail check
// at the end relies on.
PlaylistVideo entry(const std::string& plid, std::int64_t index) {
  return PlaylistVideo{"T", "vid" + std::to_string(index), "A", "UCa", 10, utc(2020, 1, 1), plid, index, false};
}

TEST_F(OwnPlaylists, PvIdsAreLookedUpHereOnly) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    Pavona::User owner;
    owner.email = "owner@example.com";
    const PavonaPlaylist made =
        co_await Pavona::create_playlist(pool, std::string(200, 'x'), Pavona::PlaylistPrivacy::Unlisted, owner);
    // 35 characters are the four of "PVPL" and 31 generated ones. The search below starts at
    // position 4 to check just the generated part against its alphabet.
    EXPECT_EQ(made.id.size(), 35u);
    EXPECT_TRUE(made.id.starts_with("PVPL")) << made.id;
    EXPECT_EQ(made.id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 4),
              std::string::npos);
    // The title of 200 characters went in and was cut to its first 150.
    EXPECT_EQ(made.title, std::string(150, 'x'));
    EXPECT_EQ(made.author, owner.email);
    EXPECT_EQ(made.video_count, 0);

    // Own playlists are read here only: the platform's pool is never asked.
    Pavona::YtBackend::YoutubeConnectionPool unused = Pavona::YtBackend::make_platform_client_pool(1);
    const Pavona::AnyPlaylist found = co_await Pavona::get_playlist(unused, pool, made.id);
    // A failure is added and the coroutine left by hand, because ASSERT's plain return is not
    // allowed here and std::get below would throw on the other alternative.
    if (!std::holds_alternative<PavonaPlaylist>(found)) {
      ADD_FAILURE() << "a platform playlist for " << made.id;
      co_return;
    }
    EXPECT_EQ(std::get<PavonaPlaylist>(found).title, made.title);
    EXPECT_EQ(std::get<PavonaPlaylist>(found).privacy, Pavona::PlaylistPrivacy::Unlisted);
    // A playlist without entries has no video to show, so the path carries an id made of dashes.
    EXPECT_EQ(co_await Pavona::playlist_thumbnail(pool, made), "/vi/-----------/mqdefault.jpg");

    const PavonaPlaylist other =
        co_await Pavona::create_playlist(pool, "other", Pavona::PlaylistPrivacy::Private, owner);
    EXPECT_NE(other.id, made.id);

    // The bare prefix and a longer id without a row must end alike. The flag stays false when
    // nothing is thrown or the message differs; an exception of another type ends the test.
    for (const char* missing : {"PV", "PVPLmissing"}) {
      bool not_found = false;
      try {
        co_await Pavona::get_playlist(unused, pool, missing);
      } catch (const Pavona::NotFoundException& error) {
        not_found = std::string(error.what()) == "Playlist does not exist.";
      }
      EXPECT_TRUE(not_found) << missing;
    }
  });
}

// 250 entries stored under keys that do not follow their order: a page is the 100 entries of
// the index list from the offset.
TEST_F(OwnPlaylists, APageFollowsTheIndexListFromTheOffset) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    Pavona::User owner;
    owner.email = "o@example.com";
    const PavonaPlaylist made = co_await Pavona::create_playlist(pool, "long", Pavona::PlaylistPrivacy::Public, owner);
    for (std::int64_t i = 0; i < 250; ++i) {
      // 7919 shares no factor with 1000, so the 250 keys are distinct and lie between 1000 and
      // 1999. They jump about: i = 0, 1, 2 give 1000, 1919 and 1838.
      co_await Pavona::Database::PlaylistEntries::add(pool, entry(made.id, (i * 7919) % 1000 + 1000));
    }
    // `made` dates from before the entries were added, so the row is read again for its count and
    // index list.
    const PavonaPlaylist stored = (co_await Pavona::Database::Playlists::select(pool, made.id)).value();
    EXPECT_EQ(stored.video_count, 250);

    const std::vector<PlaylistVideo> page = co_await Pavona::get_playlist_videos(pool, stored, 100);
    EXPECT_EQ(page.size(), 100u);
    // The second bound keeps a short index list from being read past its end, since a failed
    // EXPECT does not stop the test.
    for (std::size_t i = 0; i < page.size() && 100 + i < stored.index.size(); ++i) {
      EXPECT_EQ(page[i].index, stored.index[100 + i]);
    }
    // From 200 only 50 of the 250 entries are left. An offset equal to the count or below zero
    // gives an empty page, not an error.
    EXPECT_EQ((co_await Pavona::get_playlist_videos(pool, stored, 200)).size(), 50u);
    EXPECT_TRUE((co_await Pavona::get_playlist_videos(pool, stored, 250)).empty());
    EXPECT_TRUE((co_await Pavona::get_playlist_videos(pool, stored, -1)).empty());
    // The thumbnail is that of the entry added first, whose key is 0 * 7919 % 1000 + 1000 = 1000.
    EXPECT_EQ(co_await Pavona::playlist_thumbnail(pool, stored), "/vi/vid1000/mqdefault.jpg");
  });
}

}  // namespace
