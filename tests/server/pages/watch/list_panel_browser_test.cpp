// The watch page of a video opened in a playlist or a mix, from the real server program in
// front of the fake platform, in headless Chromium: the list's panel shows the recorded
// entries with the video's own entry marked, the page goes on to the next recorded entry when
// the video ends, and the entry before the marked one leads to that video with its own entry
// marked. The videos are stored clips; the lists come from the recordings: a recorded playlist
// (its first browse page), the same past its first page (an entry of its second page, the
// look-back before it read at offsets no recording starts at), and a recorded mix (a watch-next
// answer asked at the mix's own video). The pictures are kept as artefacts.
#include "lib/json/parse.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// A recorded list: its id and its entries in order, each with whether it names its channel
// (an entry without is a video the platform took away, which the panel passes over).
struct RecordedList {
  std::string id;
  std::vector<std::string> videos;
  std::vector<bool> bylined;
  std::size_t current = 0;     // the entry the test opens
  std::size_t shown_from = 0;  // the first entry the panel lists; past 0 the page is opened by position
  // What the fake platform serves besides the recordings.
  std::vector<TestSupport::PlatformExchange> served;
};

void renderers_of(const json::value& v, std::string_view kind, std::vector<const json::object*>& out) {
  if (v.is_object()) {
    for (const auto& member : v.get_object()) {
      if (member.key() == kind && member.value().is_object()) {
        out.push_back(&member.value().get_object());
      } else {
        renderers_of(member.value(), kind, out);
      }
    }
  } else if (v.is_array()) {
    for (const json::value& element : v.get_array()) renderers_of(element, kind, out);
  }
}

RecordedList list_of(std::string id, const json::value& answer, std::string_view kind, std::string_view byline) {
  std::vector<const json::object*> renderers;
  renderers_of(answer, kind, renderers);
  RecordedList list;
  list.id = std::move(id);
  for (const json::object* renderer : renderers) {
    const json::value* video = renderer->if_contains("videoId");
    if (!video || !video->is_string()) continue;
    list.videos.emplace_back(video->get_string());
    list.bylined.push_back(renderer->contains(byline) && renderer->contains("title"));
  }
  return list;
}

// The first recorded playlist whose first page holds an entry with named entries on both sides;
// the test opens that entry.
std::optional<RecordedList> recorded_playlist() {
  const TestSupport::PlatformFixtures fixtures;
  for (const std::string& name : fixtures.cases()) {
    const std::vector<TestSupport::PlatformExchange> exchanges = fixtures.exchanges(name);
    for (std::size_t i = 0; i + 1 < exchanges.size(); ++i) {
      const TestSupport::PlatformRequest& asked = exchanges[i].request;
      const std::string browse_id = asked.body_text("browseId");
      if (asked.path() != "/youtubei/v1/browse" || !browse_id.starts_with("VL") || exchanges[i].response.status != 200)
        continue;
      const TestSupport::PlatformExchange& page = exchanges[i + 1];
      if (page.request.body_text("continuation").empty() || page.response.status != 200) continue;
      RecordedList list =
          list_of(browse_id.substr(2), Json::parse(page.response.body), "playlistVideoRenderer", "shortBylineText");
      for (std::size_t at = 1; at + 1 < list.videos.size(); ++at) {
        if (list.bylined[at - 1] && list.bylined[at] && list.bylined[at + 1]) {
          list.current = at;
          return list;
        }
      }
    }
  }
  return std::nullopt;
}

// The look-back the panel keeps before an entry past the start of a platform playlist.
constexpr std::size_t kLookBack = 50;

// The first recorded playlist of more than one recorded page with an entry of its second page
// that has named entries on both sides; the test opens that entry by its position.
std::optional<RecordedList> recorded_long_playlist() {
  for (const PlaylistsTest::RecordedPlaylist& recorded : PlaylistsTest::recorded_playlists()) {
    RecordedList list;
    list.id = recorded.id;
    for (const TestSupport::PlatformExchange* page : recorded.pages) {
      const RecordedList part =
          list_of(recorded.id, Json::parse(page->response.body), "playlistVideoRenderer", "shortBylineText");
      list.videos.insert(list.videos.end(), part.videos.begin(), part.videos.end());
      list.bylined.insert(list.bylined.end(), part.bylined.begin(), part.bylined.end());
    }
    for (std::size_t at = Pavona::kPlaylistPage; at + 1 < list.videos.size(); ++at) {
      if (!list.bylined[at - 1] || !list.bylined[at] || !list.bylined[at + 1]) continue;
      list.current = at;
      list.shown_from = at - kLookBack;
      // The panel of the entry and of the one before it, each read from its look-back on.
      for (const std::size_t from : {at - kLookBack - 1, at - kLookBack}) {
        for (TestSupport::PlatformExchange& served :
             PlaylistsTest::served_playlist_pages_from(recorded, static_cast<std::int64_t>(from)))
          list.served.push_back(std::move(served));
      }
      return list;
    }
  }
  return std::nullopt;
}

// The first recorded mix asked at its own video (the mix id ends with the video id) whose panel
// holds that video with a named entry after it, and whose panel's last entry was asked in the
// mix too (where the server reads the mix on).
std::optional<RecordedList> recorded_mix() {
  const TestSupport::PlatformFixtures fixtures;
  std::vector<std::string> asked_in_mixes;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      if (exchange.request.path() == "/youtubei/v1/next" && exchange.response.status == 200)
        asked_in_mixes.push_back(exchange.request.body_text("videoId") + "\n" +
                                 exchange.request.body_text("playlistId"));
    }
  }
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      const TestSupport::PlatformRequest& asked = exchange.request;
      const std::string list_id = asked.body_text("playlistId");
      const std::string video_id = asked.body_text("videoId");
      if (asked.path() != "/youtubei/v1/next" || !list_id.starts_with("RD") || video_id.empty() ||
          !list_id.ends_with(video_id) || exchange.response.status != 200)
        continue;
      RecordedList list =
          list_of(list_id, Json::parse(exchange.response.body), "playlistPanelVideoRenderer", "longBylineText");
      const auto at = std::find(list.videos.begin(), list.videos.end(), video_id);
      const std::size_t position = static_cast<std::size_t>(at - list.videos.begin());
      if (at == list.videos.end() || position + 1 >= list.videos.size() || !list.bylined[position + 1]) continue;
      if (std::find(asked_in_mixes.begin(), asked_in_mixes.end(), list.videos.back() + "\n" + list_id) ==
          asked_in_mixes.end())
        continue;
      list.videos.erase(list.videos.begin(), at);
      list.bylined.erase(list.bylined.begin(), list.bylined.begin() + static_cast<std::ptrdiff_t>(position));
      return list;
    }
  }
  return std::nullopt;
}

std::vector<std::string> ids_of(const json::value& entries) {
  std::vector<std::string> ids;
  for (const json::value& entry : entries.as_array()) ids.emplace_back(entry.at("v").as_string());
  return ids;
}

// How often the server asked the platform's watch-next for `video` in `list`.
std::size_t asked_in_list(const TestSupport::FakePlatform& platform, const std::string& video,
                          const std::string& list) {
  std::size_t count = 0;
  const std::string key = video + "\n" + list;
  for (const TestSupport::RequestLogEntry& entry : platform.requests())
    count += entry.key.path == "/youtubei/v1/next" && entry.key.value == key;
  return count;
}

struct ListCase {
  const char* name;
  std::optional<RecordedList> (*recorded)();
  bool mix;
};

void PrintTo(const ListCase& list_case, std::ostream* out) { *out << list_case.name; }

class ListPanelInBrowser : public testing::TestWithParam<ListCase> {};

TEST_P(ListPanelInBrowser, MarksTheVideoAndGoesOnThroughTheList) {
  const std::optional<RecordedList> recorded = GetParam().recorded();
  if (!recorded) GTEST_SKIP() << "the recordings hold no " << GetParam().name;
  const RecordedList& list = *recorded;
  const std::string& current = list.videos[list.current];
  const std::string& next = list.videos[list.current + 1];

  const fs::path folder = fs::temp_directory_path() / ("list-panel-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path extra = folder / "served";
  TestSupport::FakePlatform::Options served;
  served.case_folders = {TestSupport::PlatformFixtures::default_folder()};
  if (!list.served.empty()) {
    fs::create_directories(extra / "cases" / "served");
    for (std::size_t i = 0; i < list.served.size(); ++i)
      TestSupport::PlatformFixtures::write_exchange(extra / "cases" / "served" / (std::to_string(i) + ".json"),
                                                    list.served[i]);
    served.case_folders.push_back(extra);
  }
  TestSupport::FakePlatform platform(served);
  TestSupport::FakeMedia media;
  VideoPagesTest::serve_clip_and_poster(media, folder);
  fs::remove_all(folder);

  StartupTest::ReadyServer ready(VideoPagesTest::media_and_platform(media, platform), NIMBREL_ASSETS_DIR,
                                 VideoPagesTest::kServerConfig, "");
  const int port = VideoPagesTest::ready_port(ready);
  ASSERT_NE(port, 0) << ready.process().out();
  const std::size_t first_stored = list.current == 0 ? 0 : list.current - 1;
  for (std::size_t i = first_stored; i <= list.current + 1; ++i)
    VideoPagesTest::store_video(ready, VideoPagesTest::clip_video(list.videos[i]));

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/watch?v=" + current + "&list=" + list.id +
                          "&local=true&autoplay=0" +
                          (list.shown_from > 0 ? "&index=" + std::to_string(list.current) : std::string());
  const std::optional<json::object> reported = VideoPagesTest::run_driver(
      NIMBREL_LIST_PANEL_SCRIPT, {url, NIMBREL_ARTEFACTS_DIR, std::string("list_panel_") + GetParam().name},
      NIMBREL_NODE_MODULES, ready);
  ASSERT_TRUE(reported);
  const json::object& result = *reported;
  SCOPED_TRACE(ready.process().out());
  SCOPED_TRACE(json::serialize(result));
  VideoPagesTest::expect_clean_report(result);

  // The panel lists the recorded entries in their order, from the list's start for a playlist
  // (its entries before the video included) and from the video for a mix; the video's own
  // entry is marked, once.
  // Past the start of a playlist the panel begins with the look-back before the video.
  const std::vector<std::string> shown = ids_of(result.at("panel").at("entries"));
  ASSERT_GE(shown.size(), list.current + 2 - list.shown_from);
  EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(list.current + 2 - list.shown_from),
                         list.videos.begin() + static_cast<std::ptrdiff_t>(list.shown_from)));
  EXPECT_EQ(ids_of(result.at("panel").at("marked")), std::vector<std::string>{current});
  EXPECT_EQ(ids_of(result.at("markedAgain")), std::vector<std::string>{current});
  // The marked entry is drawn apart from the others.
  const json::array& looks = result.at("panel").at("looks").as_array();
  const std::size_t marked = static_cast<std::size_t>(result.at("panel").at("markedPosition").as_int64());
  for (std::size_t i = 0; i < looks.size() && marked < looks.size(); ++i) {
    if (i != marked) {
      EXPECT_NE(looks[i], looks[marked]) << i;
    }
  }

  // At the end of the video the page goes on to the next entry, in the same list, keeping the
  // page's own parameters.
  const json::object& ended = result.at("endedAt").as_object();
  EXPECT_EQ(ended.at("v").as_string(), next);
  EXPECT_EQ(ended.at("list").as_string(), list.id);
  EXPECT_EQ(ended.at("local").as_string(), "true");
  if (!GetParam().mix) {
    EXPECT_EQ(ended.at("index").as_string(), std::to_string(list.current + 1));
  }

  if (list.current > 0) {
    const json::object& previous = result.at("previousAt").as_object();
    EXPECT_EQ(previous.at("v").as_string(), list.videos[list.current - 1]);
    EXPECT_EQ(previous.at("index").as_string(), std::to_string(list.current - 1));
    EXPECT_EQ(ids_of(result.at("previousMarked")), std::vector<std::string>{list.videos[list.current - 1]});
  }

  // Opened without its position, the panel's place in the list comes from the platform's
  // watch-next asked with the video and the list; nothing of a mix is kept, so each of the
  // page's two visits asks again.
  if (list.shown_from == 0) {
    EXPECT_GE(asked_in_list(platform, current, list.id), 1u);
  }
  if (GetParam().mix) {
    EXPECT_EQ(asked_in_list(platform, current, list.id), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(RecordedLists, ListPanelInBrowser,
                         testing::Values(ListCase{"playlist", recorded_playlist, false},
                                         ListCase{"playlist_second_page", recorded_long_playlist, false},
                                         ListCase{"mix", recorded_mix, true}),
                         [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

}  // namespace
