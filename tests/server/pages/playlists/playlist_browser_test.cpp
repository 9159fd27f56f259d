// The playlist and mix pages of the real server program in headless Chromium: the owner's
// playlist page with its controls, remove buttons and widget data (the header's count follows a
// removal; an empty search on the add page says so), and a recorded mix, with
// every thumbnail loaded through the server and no error reported by the browser under the
// server's content security policy. Screenshots are kept as artefacts.
#include "lib/percent/percent.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/mix.hpp"
#include "tests/server/playlists/handmade_playlists.hpp"
#include "tests/server/playlists/recorded_playlists.hpp"
#include "tests/server/search/recorded_platform.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Task;
using TestSupport::PlatformExchange;

const std::string kOwner = "owner@example.com";
const std::string kPlaylist = "PVPLbrowserbrowserbrowserbrowserb";
const std::vector<std::string> kEntries = {"brwsrvideo0", "brwsrvideo1", "brwsrvideo2"};

Task<void> seed(std::string url) {
  std::vector<std::string> users = {kOwner};
  co_await PlaylistsTest::seed_users(url, std::move(users));
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
  Pavona::PavonaPlaylist playlist =
      PlaylistsTest::own_playlist(kPlaylist, "Road trip <songs> & more", Pavona::PlaylistPrivacy::Private, kOwner);
  playlist.description = "Songs for the <long> drive";
  co_await Pavona::Database::Playlists::insert(pool, playlist);
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    co_await Pavona::Database::PlaylistEntries::add(
        pool, PlaylistsTest::playlist_entry(kPlaylist, static_cast<std::int64_t>(i), kEntries[i], "A singer",
                                            "Song number " + std::to_string(i + 1)));
  }
}

std::string english(const std::string& key) {
  std::ifstream in(NIMBREL_ENGLISH_TEXTS);
  std::stringstream text;
  text << in.rdbuf();
  return std::string(boost::json::parse(text.str()).at(key).as_string());
}

// "<n> video(s)" as the English table writes it.
std::string videos_count(std::size_t count) {
  std::string text = english(count == 1 ? "generic_videos_count" : "generic_videos_count_plural");
  const std::string mark = "{{count}}";
  return text.replace(text.find(mark), mark.size(), std::to_string(count));
}

TEST(PlaylistPagesInBrowser, OwnerPlaylistAndMixShowWithoutErrors) {
  // The first recorded mix whose two readings are both recorded.
  const PlaylistsTest::RecordedMixPage* mix = nullptr;
  std::vector<std::string> mix_ids;
  for (const PlaylistsTest::RecordedMixPage& candidate : PlaylistsTest::recorded_mix_pages()) {
    if (std::optional<std::vector<std::string>> recorded = PlaylistsTest::recorded_mix_ids(candidate)) {
      mix = &candidate;
      mix_ids = std::move(*recorded);
      break;
    }
  }
  if (!mix) GTEST_SKIP() << "no recorded mix with both readings recorded";

  std::vector<PlatformExchange> served = PlaylistsTest::served_mix_pages(PlaylistsTest::recorded_mix_pages());
  std::size_t n = 0;
  for (const std::string& id : kEntries) served.push_back(PlaylistsTest::handmade_thumbnail(id, ++n));
  for (const std::string& id : mix_ids) served.push_back(PlaylistsTest::handmade_thumbnail(id, ++n));
  ContentTest::RecordedPlatform platform(served);
  StartupTest::ReadyServer ready(platform.fake().environment(), NIMBREL_ASSETS_DIR);
  ASSERT_NE(ready.port(), 0) << ready.process().out();
  TestSupport::run([&]() { return seed(ready.database().url()); });

  std::filesystem::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::string playlist_shot = std::string{NIMBREL_ARTEFACTS_DIR} + "/playlist_page.png";
  const std::string mix_shot = std::string{NIMBREL_ARTEFACTS_DIR} + "/mix_page.png";
  std::filesystem::remove(playlist_shot);
  std::filesystem::remove(mix_shot);

  const std::string mix_target =
      "/mix?list=" + Percent::form_encode(mix->rdid) + "&continuation=" + Percent::form_encode(mix->video_id);
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser(
      {"node", NIMBREL_PLAYLIST_BROWSER_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()), "session-" + kOwner,
       kPlaylist, mix_target, playlist_shot, mix_shot},
      child);
  const int status = browser.wait(std::chrono::seconds(120));
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << ready.process().out();
  const auto result = boost::json::parse(browser.out()).as_object();
  SCOPED_TRACE(browser.out());

  EXPECT_TRUE(result.at("console").as_array().empty());
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());

  EXPECT_EQ(result.at("playlistStatus").as_int64(), 200);
  const auto& playlist = result.at("playlist").as_object();
  EXPECT_EQ(playlist.at("title").as_string(), "Road trip <songs> & more - Pavona");
  EXPECT_EQ(playlist.at("heading").as_string(), "Road trip <songs> & more");
  EXPECT_EQ(playlist.at("cards").as_int64(), 3);
  EXPECT_EQ(playlist.at("loadedThumbnails").as_int64(), 3);
  EXPECT_EQ(playlist.at("removeButtons").as_int64(), 3);
  EXPECT_EQ(playlist.at("controls").as_array().size(), 4u);
  EXPECT_TRUE(playlist.at("playlistData").as_object().at("csrf_token").is_string());
  EXPECT_EQ(playlist.at("navigation").as_int64(), 2);
  EXPECT_EQ(result.at("countBefore").as_string(), videos_count(kEntries.size()));
  EXPECT_EQ(result.at("countAfter").as_string(), videos_count(kEntries.size() - 1));
  EXPECT_EQ(result.at("emptySearch").as_string(), english("add_playlist_items_empty_search"));

  EXPECT_EQ(result.at("mixStatus").as_int64(), 200);
  const auto& shown_mix = result.at("mix").as_object();
  EXPECT_EQ(shown_mix.at("title").as_string(), PlaylistsTest::recorded_mix_title(*mix) + " - Pavona");
  EXPECT_EQ(shown_mix.at("cards").as_int64(), static_cast<std::int64_t>(mix_ids.size()));
  EXPECT_EQ(shown_mix.at("loadedThumbnails").as_int64(), static_cast<std::int64_t>(mix_ids.size()));
  EXPECT_EQ(shown_mix.at("navigation").as_int64(), 0);

  EXPECT_GT(std::filesystem::file_size(playlist_shot), 0u);
  EXPECT_GT(std::filesystem::file_size(mix_shot), 0u);
}

}  // namespace
