// The playlist and mix pages of the real server program in headless Chromium: the owner's
// playlist page with its controls, remove buttons and widget data (the header's count follows a
// removal; an empty search on the add page says so), and a recorded mix, with
// every thumbnail loaded through the server and no error reported by the browser under the
// server's content security policy. Then the pages of two long playlists: a recorded platform
// playlist of more entries than one platform page holds, and an own playlist of one and a half
// pages, whose "Next page" is followed. Screenshots are kept as artefacts.
#include "lib/percent/percent.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/playlists/mix.hpp"
#include "tests/server/content/playlists/handmade_playlists.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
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
#include <optional>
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

// Runs the driver script (with its arguments) in node to its end and reads the JSON object it
// prints; nothing, with the failure reported, when it fails.
std::optional<boost::json::object> drive(std::vector<std::string> args, StartupTest::ReadyServer& ready,
                                         std::chrono::seconds limit) {
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  args.insert(args.begin(), "node");
  TestSupport::ChildProcess browser(args, child);
  const int status = browser.wait(limit);
  if (status != 0) {
    ADD_FAILURE() << "driver status " << status << "\n" << browser.err() << browser.out() << ready.process().out();
    return std::nullopt;
  }
  return boost::json::parse(browser.out()).as_object();
}

// Nothing went wrong in the browser: no console message, page error, failed request or error answer.
void expect_clean(const boost::json::object& result) {
  EXPECT_TRUE(result.at("console").as_array().empty());
  EXPECT_TRUE(result.at("pageErrors").as_array().empty());
  EXPECT_TRUE(result.at("failedRequests").as_array().empty());
  EXPECT_TRUE(result.at("badResponses").as_array().empty());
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
  const std::optional<boost::json::object> reported =
      drive({NIMBREL_PLAYLIST_BROWSER_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()), "session-" + kOwner,
             kPlaylist, mix_target, playlist_shot, mix_shot},
            ready, std::chrono::seconds(120));
  ASSERT_TRUE(reported);
  const boost::json::object& result = *reported;
  SCOPED_TRACE(boost::json::serialize(result));
  expect_clean(result);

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

// A public playlist of kOwner with `ids` in order.
Task<void> seed_long(std::string url, std::string id, std::vector<std::string> ids) {
  std::vector<std::string> users = {kOwner};
  co_await PlaylistsTest::seed_users(url, std::move(users));
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(url);
  co_await Pavona::Database::Playlists::insert(
      pool, PlaylistsTest::own_playlist(id, "A long list", Pavona::PlaylistPrivacy::Public, kOwner));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    co_await Pavona::Database::PlaylistEntries::add(
        pool, PlaylistsTest::playlist_entry(id, static_cast<std::int64_t>(i), ids[i], "A singer",
                                            "Song " + std::to_string(i + 1)));
  }
}

// A recorded platform playlist longer than one platform page (100 entries) but shown on one page
// of the server's: every recorded entry in order, no page after it. An own playlist of 150
// entries: the first 100, and "Next page" leads to the other 50, with no page after them.
TEST(PlaylistPagesInBrowser, LongPlaylistsShowEveryEntryOnceAcrossTheirPages) {
  const PlaylistsTest::RecordedPlaylist* recorded = nullptr;
  std::vector<std::string> recorded_ids;
  for (const PlaylistsTest::RecordedPlaylist& candidate : PlaylistsTest::recorded_playlists()) {
    if (!PlaylistsTest::has_sidebar(*candidate.header)) continue;
    std::vector<std::string> ids;
    for (const PlatformExchange* page : candidate.pages) {
      for (const std::string& id : PlaylistsTest::recorded_entry_ids(page->response.body)) ids.push_back(id);
    }
    if (ids.size() > 100 && ids.size() <= 200) {
      recorded = &candidate;
      recorded_ids = std::move(ids);
      break;
    }
  }
  if (!recorded) GTEST_SKIP() << "no recorded playlist of 101 to 200 entries";

  const std::string own_id = "PVPLlonglonglonglonglonglonglonglo";
  std::vector<std::string> own_ids;
  for (int i = 0; i < 150; ++i) {
    std::string id = std::to_string(i);
    own_ids.push_back("longvid" + std::string(4 - id.size(), '0') + id);
  }

  std::vector<PlatformExchange> served = PlaylistsTest::served_playlists({*recorded});
  std::size_t n = 0;
  for (const std::vector<std::string>* ids : {&recorded_ids, &own_ids}) {
    for (const std::string& id : *ids) served.push_back(PlaylistsTest::handmade_thumbnail(id, ++n));
  }
  ContentTest::RecordedPlatform platform(served);
  StartupTest::ReadyServer ready(platform.fake().environment(), NIMBREL_ASSETS_DIR);
  ASSERT_NE(ready.port(), 0) << ready.process().out();
  TestSupport::run([&]() { return seed_long(ready.database().url(), own_id, own_ids); });

  std::filesystem::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::optional<boost::json::object> reported =
      drive({NIMBREL_PLAYLIST_PAGING_SCRIPT, "http://127.0.0.1:" + std::to_string(ready.port()),
             "/playlist?list=" + recorded->id, "/playlist?list=" + own_id, NIMBREL_ARTEFACTS_DIR},
            ready, std::chrono::seconds(240));
  ASSERT_TRUE(reported);
  const boost::json::object& result = *reported;
  SCOPED_TRACE(boost::json::serialize(result));
  expect_clean(result);

  const auto strings = [](const boost::json::value& list) {
    std::vector<std::string> out;
    for (const boost::json::value& item : list.as_array()) out.emplace_back(item.as_string());
    return out;
  };
  const auto& shown = result.at("platform").as_object();
  EXPECT_EQ(strings(shown.at("videos")), recorded_ids);
  EXPECT_EQ(shown.at("loadedThumbnails").as_int64(), static_cast<std::int64_t>(recorded_ids.size()));
  EXPECT_TRUE(shown.at("next").as_array().empty());

  const auto& first = result.at("own").as_object();
  EXPECT_EQ(strings(first.at("videos")), std::vector<std::string>(own_ids.begin(), own_ids.begin() + 100));
  EXPECT_EQ(first.at("next").as_array().size(), 2u);  // one bar above the grid and one below
  const auto& second = result.at("ownNext").as_object();
  EXPECT_EQ(second.at("url").as_string(), "/playlist?list=" + own_id + "&page=2");
  EXPECT_EQ(strings(second.at("videos")), std::vector<std::string>(own_ids.begin() + 100, own_ids.end()));
  EXPECT_EQ(second.at("loadedThumbnails").as_int64(), 50);
  EXPECT_TRUE(second.at("next").as_array().empty());
  EXPECT_FALSE(second.at("previous").as_array().empty());

  for (const char* shot : {"long_platform_playlist.png", "long_own_playlist_page_2.png"}) {
    EXPECT_GT(std::filesystem::file_size(std::string(NIMBREL_ARTEFACTS_DIR) + "/" + shot), 0u) << shot;
  }
}

}  // namespace
