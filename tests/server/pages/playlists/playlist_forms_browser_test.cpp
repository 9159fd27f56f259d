// The forms of one's own playlists on the real server program in headless Chromium: a playlist
// made, filled from the add page, an entry removed with the playlist page's remove button,
// edited and deleted, with no error reported by the browser under the server's content security
// policy; then the add, edit, delete and create pages on a phone in the dark theme, none wider
// than the screen. The add page searches the fake platform, which serves a recorded search.
// Screenshots are kept as artefacts.
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/database/videos.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/playlists/handmade_playlists.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Task;
using TestSupport::PlatformExchange;

// Sessions are written as "session-" plus the email when they are handed to the browser script, so
// a changed address changes its session id with it, and both users have to be seeded before the
// script runs.
const std::string kOwner = "owner@example.com";
const std::string kNight = "night@example.com";
const std::string kNightPlaylist = "PVPLnightnightnightnightnightnight";
const std::vector<std::string> kNightEntries = {"nightvideo1", "nightvideo2"};

// Both parameters are taken by value because a coroutine keeps its own copies in its frame. A
// reference to the caller's temporary URL could be dead by the time the body resumes after a
// co_await.
Task<void> seed(std::string url, std::vector<std::string> found) {
  std::vector<std::string> users = {kOwner, kNight};
  co_await PlaylistsTest::seed_users(url, std::move(users));
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
  Pavona::Users::Preferences dark;
  // This stored preference is what the phone part depends on: its pages are expected to report
  // "dark-theme" further down.
  dark.dark_mode = "dark";
  co_await Pavona::Database::Users::update_preferences(pool, dark, kNight);
  // The title is awkward on purpose for a narrow screen: markup characters to be shown as text,
  // and enough length to push a page wider than the phone if it did not wrap.
  Pavona::PavonaPlaylist playlist =
      PlaylistsTest::own_playlist(kNightPlaylist, "Late <night> listening & more of it, with a long title",
                                  Pavona::PlaylistPrivacy::Unlisted, kNight);
  co_await Pavona::Database::Playlists::insert(pool, playlist);
  // Entry keys run from 0 and song titles from 1, so key 0 is "Night song 1". The same ids get
  // handmade thumbnails in the test, so their pictures can be loaded.
  for (std::size_t i = 0; i < kNightEntries.size(); ++i) {
    co_await Pavona::Database::PlaylistEntries::add(
        pool, PlaylistsTest::playlist_entry(kNightPlaylist, static_cast<std::int64_t>(i), kNightEntries[i], "A singer",
                                            "Night song " + std::to_string(i + 1)));
  }
  // The videos the search finds, stored fresh: adding them asks the platform nothing.
  for (const std::string& id : found) {
    boost::json::object info = boost::json::parse(R"({"version":3,"author":"Stored author",
      "ucid":"UCstoredstoredstoredstor","lengthSeconds":95,"published":"2024-05-06T00:00:00Z","videoType":"Video"})")
                                   .as_object();
    info["title"] = "Stored " + id;
    const Pavona::Video video{id, std::move(info), Pavona::current_time()};
    co_await Pavona::Database::Videos::insert(pool, video);
  }
}

// The test itself only prepares and judges: it starts the fake platform and the server, seeds the
// database, lets a Node script drive the browser, and then reads the one JSON object the script
// prints.
TEST(PlaylistFormsInBrowser, TheRoundTripThroughTheFormsShowsNoError) {
  const std::optional<PlaylistsTest::RecordedSearch> search = PlaylistsTest::recorded_search();
  if (!search) GTEST_SKIP() << "no recorded search finds a video";

  std::vector<PlatformExchange> served = PlaylistsTest::served_searches(search);
  // The counter runs on through both loops, so the thumbnails of the found videos and of the night
  // entries get different numbers: with three found videos, the night entries get 4 and 5.
  std::size_t n = 0;
  for (const std::string& id : search->videos) served.push_back(PlaylistsTest::handmade_thumbnail(id, ++n));
  for (const std::string& id : kNightEntries) served.push_back(PlaylistsTest::handmade_thumbnail(id, ++n));
  // The platform comes before the server because the server is started with the platform's
  // environment. Locals are destroyed in reverse, so the server also goes away first.
  ContentTest::RecordedPlatform platform(served);
  StartupTest::ReadyServer ready(platform.fake().environment(), NIMBREL_ASSETS_DIR);
  ASSERT_NE(ready.port(), 0) << ready.process().out();
  TestSupport::run([&]() { return seed(ready.database().url(), search->videos); });

  const std::filesystem::path shots = NIMBREL_ARTEFACTS_DIR;
  std::filesystem::create_directories(shots);
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  // The script takes its arguments by position: server address, owner's session, search text,
  // night user's session, that user's playlist and the screenshot directory. A change of order
  // here has to be made in the script as well.
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_PLAYLIST_FORMS_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()), "session-" + kOwner,
       search->query, "session-" + kNight, kNightPlaylist, shots.string()},
      child);
  const int status = browser.wait(std::chrono::seconds(240));
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << ready.process().out();
  // The script's standard output has to be a single JSON text and nothing else, since parse throws
  // on anything left over.
  const boost::json::object result = boost::json::parse(browser.out()).as_object();
  // A missing key would make the later at() calls throw without saying much; asserting these first
  // names the key and prints the output.
  for (const char* key : {"console", "created", "found", "listed", "afterRemove", "afterReload", "edited",
                          "deleteLegend", "deleteAnswer", "phone"})
    ASSERT_TRUE(result.contains(key)) << key << ": " << browser.out();
  SCOPED_TRACE(browser.out());

  EXPECT_TRUE(result.at("console").as_array().empty());
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());

  EXPECT_EQ(result.at("createStatus").as_int64(), 200);
  EXPECT_EQ(result.at("created").as_string(), "Road trip <songs> & more");
  const std::string plid(result.at("plid").as_string());
  EXPECT_TRUE(plid.starts_with("PVPL")) << plid;

  std::vector<std::string> found;
  for (const auto& id : result.at("found").as_array()) found.emplace_back(id.as_string());
  EXPECT_EQ(found, search->videos);
  EXPECT_TRUE(std::string(result.at("addPageUrl").as_string()).find("/add_playlist_items?") != std::string::npos);
  // At most two videos are expected in the playlist. A search with five gives two listed and one
  // left after the removal; a search with one gives one listed and an empty list afterwards.
  const std::size_t added = std::min<std::size_t>(2, search->videos.size());
  std::vector<std::string> want(search->videos.begin(), search->videos.begin() + static_cast<std::ptrdiff_t>(added));
  std::vector<std::string> listed;
  for (const auto& id : result.at("listed").as_array()) listed.emplace_back(id.as_string());
  EXPECT_EQ(listed, want);
  // The first listed entry is the one expected to go. The same remainder must show after a reload,
  // which proves that the removal reached the database and not just the page.
  want.erase(want.begin());
  for (const char* step : {"afterRemove", "afterReload"}) {
    std::vector<std::string> left;
    for (const auto& id : result.at(step).as_array()) left.emplace_back(id.as_string());
    EXPECT_EQ(left, want) << step;
  }

  EXPECT_EQ(result.at("editStatus").as_int64(), 200);
  const auto& edited = result.at("edited").as_object();
  EXPECT_EQ(edited.at("title").as_string(), "Night drive");
  EXPECT_EQ(edited.at("description").as_string(), "Songs for the long road");
  EXPECT_EQ(edited.at("privacy").as_string(), "icon ion-ios-unlock");
  EXPECT_EQ(result.at("deleteLegend").as_string(), "Delete playlist \"Night drive\"?");
  const auto& deleted = result.at("deleteAnswer").as_object();
  EXPECT_EQ(deleted.at("status").as_int64(), 302);
  EXPECT_EQ(deleted.at("location").as_string(), "/feed/playlists");

  const auto& phone = result.at("phone").as_object();
  EXPECT_TRUE(phone.at("console").as_array().empty());
  EXPECT_TRUE(phone.at("pageErrors").as_array().empty());
  EXPECT_TRUE(phone.at("failedRequests").as_array().empty());
  EXPECT_TRUE(phone.at("badResponses").as_array().empty());
  for (const auto& [name, shown] : phone.at("pages").as_object()) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(shown.at("status").as_int64(), 200);
    EXPECT_EQ(shown.at("dark").as_string(), "dark-theme");
    // A scroll width above the screen's width means that the page can be pushed sideways; equal
    // widths pass.
    EXPECT_LE(shown.at("scrollWidth").as_int64(), shown.at("width").as_int64());
    EXPECT_GT(std::filesystem::file_size(shots / (std::string(name) + ".png")), 0u);
  }
  // The loop above covers the pages the script reported and would pass on an empty report, so the
  // five expected screenshots are also named here. file_size throws when a file does not exist.
  for (const char* name : {"create_playlist", "add_playlist_items", "playlist", "edit_playlist", "delete_playlist"})
    EXPECT_GT(std::filesystem::file_size(shots / (std::string(name) + ".png")), 0u) << name;
}

}  // namespace
