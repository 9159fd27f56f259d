// Every kind of page of the real server program, on the recorded platform answers, in headless
// Chromium at a desktop's width (1280 pixels) and a phone's (390), and the search page in
// Russian, German, French and Japanese: nothing shown runs past the edges of the window, none
// of the server's own texts is cut short, no shown text is a translation key or a placeholder
// left unfilled, and on the watch page of a recorded video, with a recorded page of comments,
// no two of its blocks overlap. The screenshots, "<page>_<width>.png", are kept as artefacts.
#include "lib/percent/percent.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/playlists/recorded_playlists.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/pages/watch/recorded_comments.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using TestSupport::PlatformExchange;
using VideosTest::RecordedVideo;
using VideosTest::text_at;

std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool playable(const RecordedVideo& video) {
  return video.player && video.next && text_at(json::value(*video.player), {"playabilityStatus", "status"}) == "OK";
}

// A recorded video whose watch page has every block: playable, not live, with recommendations
// and a description long enough to be folded.
std::string full_video() {
  for (const RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!playable(video)) continue;
    const json::value player(*video.player);
    const json::value next(*video.next);
    const bool related = !VideosTest::find_all(next, "compactVideoRenderer").empty() ||
                         !VideosTest::find_all(next, "lockupViewModel").empty();
    const json::value* live = Json::dig(player, {"videoDetails", "isLive"});
    if (related && !(live && live->is_bool() && live->get_bool()) &&
        characters(text_at(player, {"videoDetails", "shortDescription"})) >= 400)
      return video.video_id;
  }
  return {};
}

// A recorded video the platform refuses to play: its page is an error page.
std::string refused_video() {
  for (const RecordedVideo& video : VideosTest::recorded_videos())
    if (video.player && text_at(json::value(*video.player), {"playabilityStatus", "status"}) != "OK")
      return video.video_id;
  return {};
}

// A recorded search text whose first recorded answer lists results.
std::string listed_search() {
  std::set<std::string> seen;
  for (const PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges()) {
    std::string query = exchange.request.body_text("query");
    if (exchange.request.path() != "/youtubei/v1/search" || query.empty() || !seen.insert(query).second) continue;
    if (exchange.response.status == 200 && !TestSupport::recorded_search_ids(exchange.response.body).empty())
      return query;
  }
  return {};
}

// The search page of that text, in `locale` when one is given ("" when none is recorded).
std::function<std::string()> search_target(const std::string& locale = {}) {
  return [locale] {
    std::string query = listed_search();
    if (query.empty()) return query;
    return "/search?q=" + Percent::form_encode(query) + (locale.empty() ? "" : "&hl=" + locale);
  };
}

std::string listed_playlist() {
  for (const PlaylistsTest::RecordedPlaylist& playlist : PlaylistsTest::recorded_playlists())
    if (PlaylistsTest::has_sidebar(*playlist.header) && !playlist.pages.empty()) return playlist.id;
  return {};
}

std::string mix_target() {
  for (const PlaylistsTest::RecordedMixPage& mix : PlaylistsTest::recorded_mix_pages())
    if (PlaylistsTest::recorded_mix_ids(mix))
      return "/mix?list=" + Percent::form_encode(mix.rdid) + "&continuation=" + Percent::form_encode(mix.video_id);
  return {};
}

struct PageCase {
  std::string name;
  // The page's address; "" when the recordings hold no such page.
  std::function<std::string()> target;
  // What the page answers: 200, or an error status (any from 400 on).
  bool error = false;
};

// Test output names the page, not the bytes.
void PrintTo(const PageCase& page, std::ostream* out) { *out << page.name; }

const std::vector<PageCase>& page_cases() {
  static const std::vector<PageCase> cases = {
      {"home", [] { return std::string{"/"}; }},
      {"search", search_target()},
      // Languages whose counts and dates run longer than English on a card's meta line.
      {"search_ru", search_target("ru")},
      {"search_de", search_target("de")},
      {"search_fr", search_target("fr")},
      // A script without spaces, whose short counts count in ten thousands.
      {"search_ja", search_target("ja")},
      {"watch",
       [] {
         const std::string id = full_video();
         return id.empty() ? id : "/watch?v=" + id;
       }},
      {"embed",
       [] {
         const std::string id = full_video();
         return id.empty() ? id : "/embed/" + id;
       }},
      {"playlist",
       [] {
         const std::string id = listed_playlist();
         return id.empty() ? id : "/playlist?list=" + id;
       }},
      {"mix", mix_target},
      {"error",
       [] {
         const std::string id = refused_video();
         return id.empty() ? id : "/watch?v=" + id;
       },
       true},
      {"privacy", [] { return std::string{"/privacy"}; }},
      {"licenses", [] { return std::string{"/licenses"}; }},
  };
  return cases;
}

std::vector<std::string> texts(const json::value& list) {
  std::vector<std::string> out;
  for (const json::value& item : list.as_array()) out.emplace_back(item.as_string());
  return out;
}

// The first recorded videos tab of a channel that the platform gave with its metadata.
std::string listed_channel() {
  for (const ChannelsTest::ChannelPage& page : ChannelsTest::recorded_channels().pages) {
    if (page.tab != "videos" || ChannelsTest::expected_outcome(*page.page) != ChannelsTest::Outcome::Channel) continue;
    json::parse_options deep;
    deep.max_depth = 1024;  // the platform's pages nest deeper than boost's default allows
    const json::value document = json::parse(page.page->response.body, {}, deep);
    if (document.is_object() && document.as_object().contains("metadata")) return page.ucid;
  }
  return {};
}

constexpr std::string_view kOverride = "\u202E";

// `value` with a right-to-left override before every title and channel name it holds: a text, or
// the first of its runs, its simple text or its content. The titles of a channel's tabs, which
// name the tabs, are left as they are.
void mark_texts(json::value& value);

void mark_text(json::value& text) {
  if (text.is_string()) {
    text = std::string(kOverride) + std::string(text.get_string());
    return;
  }
  if (!text.is_object()) return mark_texts(text);
  json::object& object = text.get_object();
  for (const char* key : {"simpleText", "content"}) {
    if (json::value* found = object.if_contains(key); found && found->is_string()) return mark_text(*found);
  }
  if (json::value* runs = object.if_contains("runs"); runs && runs->is_array() && !runs->get_array().empty()) {
    if (json::value* first = runs->get_array().front().as_object().if_contains("text")) return mark_text(*first);
  }
  mark_texts(text);
}

void mark_texts(json::value& value) {
  if (value.is_array()) {
    for (json::value& item : value.get_array()) mark_texts(item);
    return;
  }
  if (!value.is_object()) return;
  for (auto& [key, member] : value.get_object()) {
    if (key == "tabRenderer" || key == "expandableTabRenderer") {
      if (!member.is_object()) continue;
      for (auto& [tab_key, tab_member] : member.get_object())
        if (tab_key != "title") mark_texts(tab_member);
    } else if (key == "title" || key == "author" || key == "ownerText" || key == "shortBylineText" ||
               key == "longBylineText") {
      mark_text(member);
    } else {
      mark_texts(member);
    }
  }
}

// `exchange` with its JSON answer marked (mark_texts); any other answer as it was.
PlatformExchange marked(PlatformExchange exchange) {
  json::parse_options deep;
  deep.max_depth = 1024;  // the platform's pages nest deeper than boost's default allows
  boost::system::error_code failed;
  json::value answer = json::parse(exchange.response.body, failed, {}, deep);
  if (failed || !answer.is_object()) return exchange;
  mark_texts(answer);
  exchange.response.body = json::serialize(answer);
  return exchange;
}

// Whether the platform's texts reach the pages as recorded or marked (mark_texts).
enum class Texts { Recorded, Marked };

// The real server over the recordings: the fake platform serves them with the playlists, mixes
// and channels as the server asks for them and, when `video` has one, a recorded page of
// comments as that video's; every picture the pages show is one picture of one colour.
class RecordedSite {
 public:
  explicit RecordedSite(const std::string& video, Texts texts = Texts::Recorded)
      : folder_(fs::temp_directory_path() / ("page-layout-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "served");
    std::vector<PlatformExchange> served = PlaylistsTest::served_playlists(PlaylistsTest::recorded_playlists());
    for (PlatformExchange& exchange : PlaylistsTest::served_mix_pages(PlaylistsTest::recorded_mix_pages()))
      served.push_back(std::move(exchange));
    for (PlatformExchange& exchange : ChannelsTest::served_exchanges(ChannelsTest::recorded_channels().pages))
      served.push_back(std::move(exchange));
    std::vector<fs::path> case_folders = {TestSupport::PlatformFixtures::default_folder(), folder_};
    if (texts == Texts::Marked) {
      // Every recording in the one folder, marked.
      const TestSupport::PlatformFixtures recordings;
      for (const std::string& name : recordings.cases()) {
        fs::create_directories(folder_ / name);
        for (const PlatformExchange& exchange : recordings.exchanges(name))
          TestSupport::PlatformFixtures::write_exchange(
              folder_ / name / fs::path(exchange.file_name).replace_extension().replace_extension(".json"),
              marked(exchange));
      }
      for (PlatformExchange& exchange : served) exchange = marked(std::move(exchange));
      case_folders = {folder_};
    }
    for (std::size_t i = 0; i < served.size(); ++i)
      TestSupport::PlatformFixtures::write_exchange(folder_ / "served" / (std::to_string(1000 + i) + ".json"),
                                                    served[i]);
    const std::vector<VideoPagesTest::RecordedComments> comments = VideoPagesTest::recorded_comment_pages();
    has_comments_ = !comments.empty();
    if (has_comments_ && !video.empty()) {
      // A page with a creator's heart, when one was recorded.
      const VideoPagesTest::RecordedComments* shown = &comments.front();
      for (const VideoPagesTest::RecordedComments& candidate : comments)
        if (candidate.body.find("TOOLBAR_HEART_STATE_HEARTED") != std::string::npos) shown = &candidate;
      VideoPagesTest::write_comments_answer(folder_, video, shown->body);
    }

    TestSupport::FakePlatform::Options options;
    options.case_folders = case_folders;
    platform_ = std::make_unique<TestSupport::FakePlatform>(options);
    const std::string picture = VideoPagesTest::make_poster(folder_);
    media_.add_path("/*", [picture](const TestSupport::FakeMedia::Request&) {
      return TestSupport::FakeMedia::Answer{200, {{"Content-Type", "image/jpeg"}}, picture};
    });
    ready_ = std::make_unique<StartupTest::ReadyServer>(
        VideoPagesTest::media_and_platform(media_, *platform_), NIMBREL_ASSETS_DIR, "captcha_enabled: false\n",
        StartupTest::companion_text(platform_->companion_url(), platform_->companion_key()));
    if (ready_->port() != 0) ApiTest::make_tables(*ready_);
  }
  ~RecordedSite() { fs::remove_all(folder_); }
  RecordedSite(const RecordedSite&) = delete;
  RecordedSite& operator=(const RecordedSite&) = delete;

  StartupTest::ReadyServer& server() { return *ready_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(ready_->port()); }
  bool has_comments() const { return has_comments_; }

 private:
  fs::path folder_;
  bool has_comments_ = false;
  std::unique_ptr<TestSupport::FakePlatform> platform_;
  TestSupport::FakeMedia media_;
  std::unique_ptr<StartupTest::ReadyServer> ready_;
};

// What the driver `script` (node <script> <server url> <pages file> <artefacts folder>) prints
// for `pages`, the list of pages it visits, on `site`; nothing, with the failure added, when it
// does not end well within `wait`.
std::optional<json::object> run_pages_script(const char* script, RecordedSite& site, const json::array& pages,
                                             std::chrono::seconds wait) {
  const fs::path pages_file =
      fs::temp_directory_path() / ("pages-" + std::to_string(::getpid()) + "-" + fs::path(script).stem().string());
  std::ofstream(pages_file) << json::serialize(pages);
  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser({"node", script, site.base(), pages_file.string(), NIMBREL_ARTEFACTS_DIR}, child);
  const int status = browser.wait(wait);
  fs::remove(pages_file);
  if (status != 0) {
    ADD_FAILURE() << browser.err() << browser.out() << site.server().process().out();
    return std::nullopt;
  }
  return json::parse(browser.out()).as_object();
}

class PageLayout : public testing::TestWithParam<PageCase> {};

TEST_P(PageLayout, FitsBothWidthsAndShowsNoKeys) {
  const PageCase& page = GetParam();
  const std::string target = page.target();
  if (target.empty()) GTEST_SKIP() << "the recordings hold no " << page.name << " page";

  const bool blocks = page.name == "watch";
  const std::string video = full_video();
  RecordedSite site(video);
  if (blocks && !site.has_comments()) GTEST_SKIP() << "the recordings hold no page of comments";
  StartupTest::ReadyServer& ready = site.server();
  ASSERT_NE(ready.port(), 0) << ready.process().out();

  fs::create_directories(NIMBREL_ARTEFACTS_DIR);
  std::vector<std::string> argv = {"node",    NIMBREL_PAGE_LAYOUT_SCRIPT, site.base() + target,
                                   page.name, NIMBREL_ARTEFACTS_DIR,      NIMBREL_ENGLISH_TEXTS};
  if (blocks) argv.push_back("blocks");
  TestSupport::ChildProcess::Options child;
  child.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess browser(argv, child);
  const int status = browser.wait(std::chrono::seconds(240));
  ASSERT_EQ(status, 0) << browser.err() << browser.out() << ready.process().out();
  const json::object result = json::parse(browser.out()).as_object();
  SCOPED_TRACE(target + "\n" + browser.out());

  const json::array& widths = result.at("widths").as_array();
  ASSERT_EQ(widths.size(), 2u);
  for (const json::value& shot : widths) {
    const std::int64_t width = shot.at("width").as_int64();
    SCOPED_TRACE("at " + std::to_string(width) + " pixels");
    if (page.error) {
      EXPECT_GE(shot.at("status").as_int64(), 400);
    } else {
      EXPECT_EQ(shot.at("status").as_int64(), 200);
    }
    EXPECT_LE(shot.at("scrollWidth").as_int64(), width);
    EXPECT_EQ(texts(shot.at("overflowing")), std::vector<std::string>{});
    EXPECT_EQ(texts(shot.at("cut")), std::vector<std::string>{});
    EXPECT_EQ(texts(shot.at("keys")), std::vector<std::string>{});
    EXPECT_EQ(texts(shot.at("placeholders")), std::vector<std::string>{});
    if (blocks) {
      EXPECT_TRUE(shot.at("comments").as_bool());
      EXPECT_EQ(texts(shot.at("missingBlocks")), std::vector<std::string>{});
      EXPECT_EQ(texts(shot.at("overlaps")), std::vector<std::string>{});
    }
    const fs::path screenshot = fs::path(NIMBREL_ARTEFACTS_DIR) / (page.name + "_" + std::to_string(width) + ".png");
    EXPECT_TRUE(fs::exists(screenshot) && fs::file_size(screenshot) > 0) << screenshot;
  }
}

// axe-core finds nothing against the rules of level A on every kind of page, at both widths:
// the pages of anyone first, then those of a signed-in account. The screenshots are
// "axe_<page>_<width>.png".
TEST(PageAccessibility, AxeFindsNoLevelAViolation) {
  struct Visit {
    std::string name;
    std::string target;
    bool signed_in;
  };
  const std::string video = full_video();
  const std::string query = listed_search();
  const std::string playlist = listed_playlist();
  const std::string channel = listed_channel();
  const std::string refused = refused_video();
  if (video.empty() || query.empty() || playlist.empty() || channel.empty() || refused.empty())
    GTEST_SKIP() << "the recordings lack a page kind";
  const std::vector<Visit> visits = {
      {"home", "/", false},
      {"search", "/search?q=" + Percent::form_encode(query), false},
      {"watch", "/watch?v=" + video, false},
      {"channel", "/channel/" + channel, false},
      {"playlist", "/playlist?list=" + playlist, false},
      {"error", "/watch?v=" + refused, false},
      {"login", "/login", false},
      {"preferences", "/preferences", true},
      {"subscription_manager", "/subscription_manager", true},
      // Watched while signed in, so that the history lists it.
      {"watch_signed_in", "/watch?v=" + video, true},
      {"history", "/feed/history", true},
      {"data_control", "/data_control", true},
  };

  RecordedSite site(video);
  ASSERT_NE(site.server().port(), 0) << site.server().process().out();
  json::array list;
  for (const Visit& visit : visits)
    list.push_back(json::object{{"name", visit.name}, {"path", visit.target}, {"signedIn", visit.signed_in}});
  // Twelve pages at two widths: minutes on a loaded machine.
  const std::optional<json::object> reported =
      run_pages_script(NIMBREL_AXE_PAGES_SCRIPT, site, list, std::chrono::seconds(580));
  ASSERT_TRUE(reported);
  const json::object& result = *reported;

  const json::array& widths = result.at("widths").as_array();
  ASSERT_EQ(widths.size(), 2u);
  for (const json::value& shot : widths) {
    const std::int64_t width = shot.at("width").as_int64();
    const json::array& pages = shot.at("pages").as_array();
    ASSERT_EQ(pages.size(), visits.size());
    for (std::size_t i = 0; i < visits.size(); ++i) {
      SCOPED_TRACE(visits[i].name + " (" + visits[i].target + ") at " + std::to_string(width) + " pixels");
      const json::object& page = pages[i].as_object();
      if (visits[i].name == "error") {
        EXPECT_GE(page.at("status").as_int64(), 400);
      } else {
        EXPECT_EQ(page.at("status").as_int64(), 200);
      }
      EXPECT_EQ(texts(page.at("violations")), std::vector<std::string>{});
      const fs::path screenshot =
          fs::path(NIMBREL_ARTEFACTS_DIR) / ("axe_" + visits[i].name + "_" + std::to_string(width) + ".png");
      EXPECT_TRUE(fs::exists(screenshot) && fs::file_size(screenshot) > 0) << screenshot;
    }
  }
}

// A title or a channel name that holds a right-to-left override (each of them, here) is drawn
// isolated from the page around it: on every kind of page that shows the platform's titles, each
// is isolated by an element of its own, and no text after one is drawn turned around. The
// screenshots are "isolated_<page>.png".
TEST(PlatformTexts, AreIsolatedWhereTheyAreDrawn) {
  const std::string video = full_video();
  const std::string query = listed_search();
  const std::string playlist = listed_playlist();
  const std::string channel = listed_channel();
  const std::string mix = mix_target();
  if (video.empty() || query.empty() || playlist.empty() || channel.empty() || mix.empty())
    GTEST_SKIP() << "the recordings lack a page kind";
  const std::vector<std::pair<std::string, std::string>> visits = {
      {"search", "/search?q=" + Percent::form_encode(query)},
      {"watch", "/watch?v=" + video},
      {"channel", "/channel/" + channel},
      {"playlist", "/playlist?list=" + playlist},
      {"mix", mix},
  };

  RecordedSite site(video, Texts::Marked);
  ASSERT_NE(site.server().port(), 0) << site.server().process().out();
  json::array list;
  for (const auto& [name, target] : visits) list.push_back(json::object{{"name", name}, {"path", target}});
  const std::optional<json::object> reported =
      run_pages_script(NIMBREL_ISOLATED_TEXTS_SCRIPT, site, list, std::chrono::seconds(400));
  ASSERT_TRUE(reported);
  const json::object& result = *reported;

  const json::array& pages = result.at("pages").as_array();
  ASSERT_EQ(pages.size(), visits.size());
  for (std::size_t i = 0; i < visits.size(); ++i) {
    SCOPED_TRACE(visits[i].first + " (" + visits[i].second + ")");
    const json::object& page = pages[i].as_object();
    EXPECT_EQ(page.at("status").as_int64(), 200);
    EXPECT_GT(page.at("marked").as_int64(), 0);
    EXPECT_EQ(texts(page.at("unisolated")), std::vector<std::string>{});
    EXPECT_EQ(texts(page.at("turned")), std::vector<std::string>{});
    EXPECT_TRUE(fs::file_size(fs::path(NIMBREL_ARTEFACTS_DIR) / ("isolated_" + visits[i].first + ".png")) > 0);
  }
  EXPECT_EQ(texts(result.at("pageErrors")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pages, PageLayout, testing::ValuesIn(page_cases()),
                         [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

}  // namespace
