// The native search, channel and playlist pages in a window under Xvfb, fed by the real server
// program on a port of the test's own (its pictures come through the server's image proxies
// from the fake media host) in front of the fake platform with the recorded exchanges
// and PostgreSQL: a recorded search, a recorded channel and a recorded playlist load, show what
// the recordings hold and draw their cards with their pictures; the search page's filters and
// load-more act; screenshots in every interface language.
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/supervisor/service_ports.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/native_page_view.hpp"
#include "app/views/theme.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/native_page_dependencies.hpp"
#include "tests/app/views/window_fit.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/server/pages/watch/test_media.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/request_meaning.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/gridview.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Nimbrel;

namespace {

using NimbrelTest::iterateUntil;
using NimbrelTest::Placed;
using NimbrelTest::settle;
using Phase = Pages::NativePageModel::Phase;

// The text of a recorded text value: a text, {"simpleText": ...}, {"runs": [{"text": ...}]} or
// {"content": ...}; empty for anything else.
std::string textOf(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.as_string());
  if (!value.is_object()) return {};
  const auto& object = value.as_object();
  for (const char* member : {"simpleText", "content"})
    if (const auto* text = object.if_contains(member); text && text->is_string()) return std::string(text->as_string());
  std::string joined;
  if (const auto* runs = object.if_contains("runs"); runs && runs->is_array())
    for (const auto& run : runs->as_array())
      if (run.is_object())
        if (const auto* text = run.as_object().if_contains("text"); text && text->is_string())
          joined += text->as_string();
  return joined;
}

// A recorded answer as JSON (the platform's answers nest deeper than the parser's default
// allows); null when it does not parse.
boost::json::value parseDeep(const std::string& body) {
  boost::json::parse_options options;
  options.max_depth = 4096;
  boost::system::error_code error;
  boost::json::value document = boost::json::parse(body, error, {}, options);
  return error ? boost::json::value() : document;
}

// The text at `path` (members, then a last member holding a text value) of a recorded JSON
// answer; empty when it is not there.
std::string recordedText(const std::string& body, std::initializer_list<const char*> path) {
  const boost::json::value document = parseDeep(body);
  const boost::json::value* at = &document;
  for (const char* member : path) {
    if (!at->is_object() || !at->as_object().contains(member)) return {};
    at = &at->as_object().at(member);
  }
  return textOf(*at);
}

// The first "title" text inside `value`, depth first.
std::string firstTitle(const boost::json::value& value) {
  if (value.is_object()) {
    if (const auto* title = value.as_object().if_contains("title"))
      if (std::string text = textOf(*title); !text.empty()) return text;
    for (const auto& [key, member] : value.as_object())
      if (std::string text = firstTitle(member); !text.empty()) return text;
  } else if (value.is_array()) {
    for (const auto& element : value.as_array())
      if (std::string text = firstTitle(element); !text.empty()) return text;
  }
  return {};
}

// The title that a recorded answer gives the result `id`: the title inside the first object
// that names the id as its video, channel, playlist or content.
std::string recordedTitle(const boost::json::value& value, const std::string& id) {
  if (value.is_object()) {
    const auto& object = value.as_object();
    for (const char* member : {"videoId", "channelId", "playlistId", "contentId"})
      if (const auto* named = object.if_contains(member); named && named->is_string() && named->as_string() == id)
        if (std::string title = firstTitle(value); !title.empty()) return title;
    for (const auto& [key, member] : object)
      if (std::string title = recordedTitle(member, id); !title.empty()) return title;
  } else if (value.is_array()) {
    for (const auto& element : value.as_array())
      if (std::string title = recordedTitle(element, id); !title.empty()) return title;
  }
  return {};
}

// A recorded browse answer of the platform: its browse id and the name it gives the page.
struct Recorded {
  std::string browseID;
  std::string name;
};

// The first recorded channel page (a browse of a "UC" id) and the first recorded playlist (a
// browse of a "VL" id) that name themselves: the channel in its metadata, the playlist in its
// metadata or its microformat.
std::pair<std::optional<Recorded>, std::optional<Recorded>> recordedPages() {
  std::optional<Recorded> channel, playlist;
  const TestSupport::PlatformFixtures fixtures;
  for (const TestSupport::PlatformExchange& exchange : fixtures.all_exchanges()) {
    if (exchange.request.path() != "/youtubei/v1/browse" || exchange.response.status != 200) continue;
    const std::string id = exchange.request.body_text("browseId");
    if (!channel && id.size() == 24 && id.starts_with("UC")) {
      const std::string name = recordedText(exchange.response.body, {"metadata", "channelMetadataRenderer", "title"});
      if (!name.empty()) channel = Recorded{id, name};
    }
    if (!playlist && id.size() > 2 && id.starts_with("VL") && exchange.request.body_text("continuation").empty()) {
      std::string name = recordedText(exchange.response.body, {"metadata", "playlistMetadataRenderer", "title"});
      if (name.empty())
        name = recordedText(exchange.response.body, {"microformat", "microformatDataRenderer", "title"});
      if (!name.empty()) playlist = Recorded{id.substr(2), name};
    }
  }
  return {channel, playlist};
}

// A recorded search that answers what the search page asks: the first page of a text without a
// filter (the page filters what it has loaded itself). Its results' ids in the recorded order.
struct RecordedSearch {
  std::string query;
  std::vector<std::string> ids;
  boost::json::value answer;
};

std::optional<RecordedSearch> recordedSearch() {
  const TestSupport::PlatformFixtures fixtures;
  for (const TestSupport::PlatformExchange& exchange : fixtures.all_exchanges()) {
    if (exchange.request.path() != "/youtubei/v1/search" || exchange.response.status != 200 ||
        !exchange.request.body_has("query") || exchange.request.body_has("continuation"))
      continue;
    const std::string query = exchange.request.body_text("query");
    const auto recorded =
        TestSupport::request_meaning(exchange.request.method, exchange.request.url, exchange.request.body);
    const auto asked =
        TestSupport::request_meaning("POST", exchange.request.url, boost::json::object{{"query", query}});
    if (query.empty() || !recorded || !asked || !TestSupport::same_question(*recorded, *asked)) continue;
    std::vector<std::string> ids = TestSupport::recorded_search_ids(exchange.response.body);
    if (ids.empty()) continue;
    return RecordedSearch{query, std::move(ids), parseDeep(exchange.response.body)};
  }
  return std::nullopt;
}

// The search page's address of `query`.
std::string searchAddress(const std::string& query) {
  return Platform::Url::parse(pavonaAddress() + "/search")->withQueryItems({{"q", query}}).string();
}

// The results' ids as the recordings name them.
std::vector<std::string> idsOf(const std::vector<Pages::NativeSearchResult>& results) {
  std::vector<std::string> ids;
  for (const auto& result : results) {
    if (result.type == "video" || result.type == "shortVideo") ids.push_back(result.videoId.value_or(""));
    if (result.type == "channel") ids.push_back(result.authorId.value_or(""));
    if (result.type == "playlist") ids.push_back(result.playlistId.value_or(""));
  }
  return ids;
}

// A channel id, as the system's ids are formed: "UC" and 22 more characters.
bool isChannelID(const std::string& id) { return id.size() == 24 && id.starts_with("UC"); }

template <class W>
void collect(Gtk::Widget& root, std::vector<W*>& found) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    if (auto* widget = dynamic_cast<W*>(child)) found.push_back(widget);
    collect(*child, found);
  }
}

template <class W>
std::vector<W*> visibleWidgets(Gtk::Widget& root) {
  std::vector<W*> found;
  collect(root, found);
  return found;
}

// The titles of the cards the grid shows, in the grid's order.
std::vector<std::string> cardTitles(Gtk::Widget& page) {
  std::vector<std::string> titles;
  for (auto* grid : visibleWidgets<Gtk::GridView>(page))
    for (auto* label : visibleWidgets<Gtk::Label>(*grid))
      if (label->has_css_class("native-card-title") && label->get_mapped()) titles.push_back(label->get_text());
  return titles;
}

// How many pictures on the page show a loaded image.
std::size_t picturesShown(Gtk::Widget& page) {
  std::size_t shown = 0;
  for (auto* picture : visibleWidgets<Gtk::Picture>(page))
    if (picture->get_paintable() && picture->get_mapped()) ++shown;
  return shown;
}

// Whether the page shows a text exactly.
bool showsText(Gtk::Widget& page, const std::string& text) {
  for (auto* label : visibleWidgets<Gtk::Label>(page))
    if (label->get_mapped() && label->get_text().raw() == text) return true;
  return false;
}

// The button whose label reads `text`, as the user finds it.
Gtk::Button* buttonReading(Gtk::Widget& page, const std::string& text) {
  for (auto* button : visibleWidgets<Gtk::Button>(page))
    for (auto* label : visibleWidgets<Gtk::Label>(*button))
      if (label->get_text().raw() == text) return button;
  return nullptr;
}

// Presses `button` the way a click does and lets the page draw what follows.
void press(Gtk::Button* button) {
  ASSERT_TRUE(button);
  ASSERT_TRUE(button->is_sensitive());
  button->activate();
  settle(500);
}

class NativePagesOnTheServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new NimbrelTest::TempFolder("nimbrel-native-server");
    ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    setLanguage("english");
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    gtk_init();
    Gtk::init_gtkmm_internals();
    Views::Theme::shared();
    // The image hosts answer every picture the server relays: thumbnails, avatars and banners
    // each in a colour of their own.
    media = new TestSupport::FakeMedia();
    const std::string poster = VideoPagesTest::make_poster(home->path());
    VideoPagesTest::run_ffmpeg(home->path(),
                               {"-f", "lavfi", "-i", "color=c=0xd08040:s=176x176", "-frames:v", "1", "avatar.jpg"});
    const std::string avatar = VideoPagesTest::read_file(home->path() / "avatar.jpg");
    VideoPagesTest::run_ffmpeg(home->path(),
                               {"-f", "lavfi", "-i", "color=c=0x5a8a6a:s=1060x176", "-frames:v", "1", "banner.jpg"});
    const std::string banner = VideoPagesTest::read_file(home->path() / "banner.jpg");
    media->add_path("/*", [poster, avatar, banner](const TestSupport::FakeMedia::Request& request) {
      while (holdPictures) std::this_thread::sleep_for(20ms);
      const bool thumbnail = request.path.starts_with("/vi/") || request.path.starts_with("/vi_webp/");
      // Banners are asked for by width ("=w1060-..."), avatars by size ("=s176-...").
      const bool wide = request.path.find("=w") != std::string::npos;
      return TestSupport::FakeMedia::Answer{200,
                                            {{"Content-Type", "image/jpeg"}},
                                            thumbnail ? poster
                                            : wide    ? banner
                                                      : avatar};
    });
    platform = new TestSupport::FakePlatform();
    server = new StartupTest::ReadyServer(VideoPagesTest::media_and_platform(*media, *platform));
    // The address of the application's web server: the pages take it for theirs, and ask it for
    // their pictures.
    setPavonaPort(server->port());
  }
  static void TearDownTestSuite() {
    delete server;
    delete platform;
    delete media;
    delete home;
  }

  static void setLanguage(const std::string& raw) { Platform::UserDefaults::standard().set("appLanguage", raw); }

  // The page of `address` in a window, loaded from the server and drawn (with its pictures,
  // unless told not to wait for them).
  std::unique_ptr<Views::NativePageView> show(const std::string& address, bool waitForPictures = true, int width = 1200,
                                              int height = 860) {
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server->port()));
    client_ = std::make_shared<VideoAPI::Client>(options);
    if (!images_) {
      Pages::ImageCacheStore::Options imageOptions;
      // A cache of the test's own: every test asks the server for its pictures.
      imageOptions.directory =
          home->path() / "images" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
      imageOptions.timeout = pictureTimeout_;
      images_ = std::make_unique<Pages::ImageCacheStore>(imageOptions);
    }
    window_.reset();
    auto page = std::make_unique<Views::NativePageView>(
        *Pages::NativePageRoute::from(address), favorites_, subscriptions_, Views::NativePageView::Actions{},
        NimbrelTest::nativePageDependencies(client_, searches_, playlists_, channels_), *images_);
    page->signal_navigate().connect([this](const std::string& a) { opened_.push_back(a); });
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, height);
    window_->add_css_class("lumet-canvas");
    window_->set_child(*page);
    window_->present();
    page->setServiceReady(true);
    iterateUntil(
        [&] {
          const auto phase = page->model().phase();
          return (phase == Phase::loaded && !page->model().refreshingChannel()) || phase == Phase::failed;
        },
        120s);
    // Every card in view has asked for its picture; they come in one after another. (A picture
    // that never comes fails the checks that follow; it does not hold the test up for long.)
    if (waitForPictures) iterateUntil([&] { return picturesShown(*page) > 0; }, 20s);
    // On a loaded machine the window manager may not have given the window its size yet.
    iterateUntil([&] { return window_->get_width() > 0 && window_->get_height() > 0; }, 30s);
    settle();
    return page;
  }

  // How many pictures the image hosts gave the server: video thumbnails, or the channels' own
  // pictures.
  static std::size_t relayedPictures(bool channelPictures) {
    const auto requests = media->requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
      return request.path.starts_with("/vi/") != channelPictures;
    }));
  }

  void screenshot(const std::string& name) {
    // The pointer off the window, so that no card shows its hover tooltip.
    std::system("xdotool mousemove 1599 999 >/dev/null 2>&1");
    settle(300);
    NimbrelTest::XDisplay display;
    display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / name);
  }

  static inline NimbrelTest::TempFolder* home = nullptr;
  static inline TestSupport::FakeMedia* media = nullptr;
  // While set, the image hosts hold every picture back.
  static inline std::atomic<bool> holdPictures = false;
  static inline TestSupport::FakePlatform* platform = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
  Library::FavoritesStore favorites_{home->path() / "favorites.json"};
  Library::ChannelSubscriptionStore subscriptions_{home->path() / "subscriptions.json"};
  Pages::SearchResultsCache searches_;
  Pages::PlaylistPageCache playlists_;
  Pages::ChannelPageCache channels_{home->path() / "ChannelMetadata"};
  std::shared_ptr<VideoAPI::Client> client_;
  std::unique_ptr<Pages::ImageCacheStore> images_;
  std::chrono::milliseconds pictureTimeout_ = 30s;
  std::unique_ptr<Gtk::Window> window_;
  std::vector<std::string> opened_;
};

TEST_F(NativePagesOnTheServer, ARecordedSearchShowsItsResultsAndActsOnFiltersAndLoadMore) {
  const auto search = recordedSearch();
  if (!search) GTEST_SKIP() << "no recorded search answers a text without a filter";
  SCOPED_TRACE(search->query);
  auto page = show(searchAddress(search->query));
  ASSERT_EQ(page->model().phase(), Phase::loaded) << page->model().failureMessage();
  const std::vector<std::string> firstIDs = idsOf(page->model().searchResults());
  EXPECT_EQ(firstIDs, search->ids);

  // The cards in view are the first results, with the titles the recording gives them, and
  // their pictures came through the server.
  std::vector<std::string> want;
  for (const auto& result : page->model().searchResults())
    if (result.type == "video" || result.type == "channel" || result.type == "playlist")
      want.push_back(recordedTitle(search->answer, idsOf({result}).front()));
  const std::vector<std::string> titles = cardTitles(*page);
  ASSERT_FALSE(titles.empty());
  ASSERT_LE(titles.size(), want.size());
  EXPECT_EQ(titles, std::vector<std::string>(want.begin(), want.begin() + static_cast<long>(titles.size())));
  EXPECT_GT(picturesShown(*page), 0u);
  EXPECT_GT(relayedPictures(false), 0u);
  screenshot("native-server-search-en.png");

  // The channel filter shows the recorded channels only (or the empty state when the recording
  // lists none) and hides load-more; "All" brings everything back.
  std::vector<std::string> channels;
  for (const std::string& id : search->ids)
    if (isChannelID(id)) channels.push_back(id);
  const bool hadMore = buttonReading(*page, L10n::t("加载更多")) != nullptr;
  press(buttonReading(*page, L10n::t("频道")));
  EXPECT_EQ(page->model().searchFilter(), Pages::SearchResultKind::channel);
  EXPECT_EQ(idsOf(page->model().filteredSearchResults()), channels);
  EXPECT_EQ(showsText(*page, L10n::t("没有找到结果")), channels.empty());
  EXPECT_FALSE(buttonReading(*page, L10n::t("加载更多")));
  screenshot("native-server-search-channels-en.png");
  press(buttonReading(*page, L10n::t("全部")));
  EXPECT_FALSE(page->model().searchFilter());
  EXPECT_EQ(idsOf(page->model().filteredSearchResults()), search->ids);
  EXPECT_EQ(buttonReading(*page, L10n::t("加载更多")) != nullptr, hadMore);
  if (!hadMore) return;

  // More results: the next page the server asks the platform for. Where a recording answers
  // it, its results not shown yet are appended; where none does, the page shows its error.
  const std::size_t asked = platform->requests().size();
  press(buttonReading(*page, L10n::t("加载更多")));
  iterateUntil([&] { return !page->model().loadingMore(); }, 120s);
  settle();
  std::optional<TestSupport::RequestLogEntry> next;
  const auto requests = platform->requests();
  for (std::size_t i = asked; i < requests.size(); ++i)
    if (requests[i].key.path == "/youtubei/v1/search") next = requests[i];
  ASSERT_TRUE(next) << "the server asked the platform for no more results";
  if (next->recording.empty()) {
    EXPECT_EQ(page->model().phase(), Phase::failed);
    EXPECT_TRUE(showsText(*page, L10n::t("页面暂时无法加载")));
    EXPECT_TRUE(buttonReading(*page, L10n::t("重试")));
    screenshot("native-server-search-more-unrecorded-en.png");
    return;
  }
  const std::string caseName = next->recording.substr(0, next->recording.find('/'));
  const std::string fileName = next->recording.substr(next->recording.find('/') + 1);
  std::vector<std::string> more;
  for (const auto& exchange : TestSupport::PlatformFixtures().exchanges(caseName))
    if (exchange.file_name == fileName) more = TestSupport::recorded_search_ids(exchange.response.body);
  std::vector<std::string> all = firstIDs;
  const std::set<std::string> shown(firstIDs.begin(), firstIDs.end());
  for (const std::string& id : more)
    if (!shown.contains(id)) all.push_back(id);
  ASSERT_EQ(page->model().phase(), Phase::loaded) << page->model().failureMessage();
  EXPECT_EQ(idsOf(page->model().searchResults()), all);
  screenshot("native-server-search-more-en.png");
}

TEST_F(NativePagesOnTheServer, ARecordedChannelShowsItsNameCardsAndPictures) {
  const auto channel = recordedPages().first;
  if (!channel) GTEST_SKIP() << "no recorded channel page names itself";
  auto page = show(pavonaAddress() + "/channel/" + channel->browseID);
  ASSERT_EQ(page->model().phase(), Phase::loaded) << page->model().failureMessage();
  ASSERT_TRUE(page->model().channel());
  EXPECT_EQ(page->model().channel()->author, channel->name);
  EXPECT_EQ(page->model().channel()->authorId, channel->browseID);
  EXPECT_TRUE(showsText(*page, channel->name));
  EXPECT_GT(picturesShown(*page), 0u);
  // The avatar (and banner) came through the server's proxy of the channel's image host.
  EXPECT_GT(relayedPictures(true), 0u);
  screenshot("native-server-channel.png");
  if (!page->model().channel()->latestVideos.empty()) {
    EXPECT_GT(page->builtCardCount(), 0u);
    EXPECT_FALSE(cardTitles(*page).empty());
  }
  // Subscribing from the header stores the channel.
  iterateUntil([&] { return subscriptions_.isLoaded(); }, 10s);
  press(buttonReading(*page, L10n::t("订阅")));
  iterateUntil([&] { return subscriptions_.contains(channel->browseID); }, 10s);
  EXPECT_TRUE(subscriptions_.contains(channel->browseID));
  settle(500);
  EXPECT_TRUE(buttonReading(*page, L10n::t("已订阅")));
}

TEST_F(NativePagesOnTheServer, ARecordedPlaylistShowsItsTitleCardsAndPictures) {
  const auto playlist = recordedPages().second;
  if (!playlist) GTEST_SKIP() << "no recorded playlist names itself";
  auto page = show(pavonaAddress() + "/playlist?list=" + playlist->browseID);
  ASSERT_EQ(page->model().phase(), Phase::loaded) << page->model().failureMessage();
  ASSERT_TRUE(page->model().playlist());
  EXPECT_EQ(page->model().playlist()->title, playlist->name);
  EXPECT_GT(picturesShown(*page), 0u);
  screenshot("native-server-playlist.png");
  if (page->model().playlist()->items.empty()) return;
  EXPECT_GT(page->builtCardCount(), 0u);
  // Saving keeps the playlist's videos as a folder of the same name.
  iterateUntil([&] { return favorites_.isLoaded(); }, 10s);
  press(buttonReading(*page, L10n::t("保存到本地收藏夹")));
  const auto saved = [&] {
    return std::any_of(favorites_.folders().begin(), favorites_.folders().end(),
                       [&](const auto& folder) { return folder.name == playlist->name; });
  };
  iterateUntil(saved, 10s);
  EXPECT_TRUE(saved());
}

TEST_F(NativePagesOnTheServer, APagesDataDoesNotWaitBehindPicturesTheServerIsStillFetching) {
  const auto search = recordedSearch();
  const auto channel = recordedPages().first;
  if (!search || !channel) GTEST_SKIP() << "no recorded search or channel";
  // The image hosts hold the pictures back while the search page asks for a screenful of them
  // (for longer than the page waits: its downloads do not give up meanwhile).
  pictureTimeout_ = 600s;
  holdPictures = true;
  struct Release {
    ~Release() { holdPictures = false; }
  } release;
  auto results = show(searchAddress(search->query), false);
  ASSERT_EQ(results->model().phase(), Phase::loaded) << results->model().failureMessage();
  iterateUntil([&] { return relayedPictures(false) > 0; }, 30s);
  EXPECT_EQ(picturesShown(*results), 0u);
  // The next page opened comes at once all the same.
  auto page = show(pavonaAddress() + "/channel/" + channel->browseID, false);
  ASSERT_EQ(page->model().phase(), Phase::loaded) << page->model().failureMessage();
  EXPECT_TRUE(page->model().channel());
  EXPECT_FALSE(page->model().refreshingChannel());
  // Once the hosts answer, the pictures come in.
  holdPictures = false;
  iterateUntil([&] { return picturesShown(*page) > 0; }, 60s);
  EXPECT_GT(picturesShown(*page), 0u);
}

// A channel or playlist page in a window of a size people use: it fits the window's width,
// its buttons stand apart, and its grid scrolls with the header, so that it can fill at least
// half of the page (or shows whole).
struct PageInAWindow {
  std::string name;
  bool channel;
  int width, height;
};

class PagesFitTheirWindow : public NativePagesOnTheServer, public ::testing::WithParamInterface<PageInAWindow> {};

TEST_P(PagesFitTheirWindow, GridFillsThePageAndNothingIsWiderThanTheWindow) {
  const PageInAWindow& c = GetParam();
  const auto [channel, playlist] = recordedPages();
  if (c.channel ? !channel : !playlist) GTEST_SKIP() << "no recorded page of this kind names itself";
  auto page = show(c.channel ? pavonaAddress() + "/channel/" + channel->browseID
                             : pavonaAddress() + "/playlist?list=" + playlist->browseID,
                   true, c.width, c.height);
  ASSERT_EQ(page->model().phase(), Phase::loaded) << page->model().failureMessage();
  ASSERT_EQ(window_->get_width(), c.width);
  ASSERT_EQ(window_->get_height(), c.height);
  screenshot("native-fit-" + c.name + "-top.png");
  EXPECT_EQ(NimbrelTest::widgetsPastTheWidth(*window_), std::vector<std::string>{});
  EXPECT_EQ(NimbrelTest::overlappingButtons(*window_), std::vector<std::string>{});

  std::vector<Placed> placed;
  NimbrelTest::placedWidgets(*page, *page, placed);
  Gtk::Widget* grid = nullptr;
  std::optional<graphene_rect_t> banner, avatar, cover;
  for (const auto& p : placed) {
    if (dynamic_cast<Gtk::GridView*>(p.widget)) grid = p.widget;
    const bool image = p.widget->has_css_class("native-image");
    const bool top = !grid;
    if (c.channel && image && !banner && top) banner = p.bounds;
    if (c.channel && p.widget->has_css_class("native-avatar") && !avatar && top) avatar = p.bounds;
    if (!c.channel && image && !cover && top) cover = p.bounds;
  }
  // The header's pictures keep their frames: the banner a sixth of its width (at most 220),
  // the avatar an 88-point circle, the playlist's cover 300 wide.
  if (c.channel) {
    ASSERT_TRUE(banner && avatar);
    EXPECT_NEAR(banner->size.height, std::min(banner->size.width / 6, 220.0f), 1.5f);
    // (With the frame's border of a point on each side.)
    EXPECT_NEAR(avatar->size.width, 88, 2);
    EXPECT_EQ(avatar->size.height, avatar->size.width);
  } else {
    ASSERT_TRUE(cover);
    EXPECT_NEAR(cover->size.width, 300, 2);
  }
  if (!grid) {
    EXPECT_TRUE(c.channel ? page->model().channel()->latestVideos.empty() : page->model().playlist()->items.empty());
    return;
  }
  // Scrolled to the grid, it fills at least half of the page's view (all of itself when shorter).
  Gtk::ScrolledWindow* scroller = NimbrelTest::scrollerOf(*grid);
  ASSERT_TRUE(scroller);
  graphene_rect_t gridBounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(grid->gobj(), scroller->get_child()->gobj(), &gridBounds));
  auto adjustment = scroller->get_vadjustment();
  adjustment->set_value(std::min<double>(gridBounds.origin.y, adjustment->get_upper() - adjustment->get_page_size()));
  // Until the scroll has been laid out and drawn: on a loaded machine that takes a while.
  iterateUntil(
      [&] {
        const auto shown = static_cast<float>(scroller->get_height());
        return NimbrelTest::visibleHeight(*grid, *scroller) >= std::min(shown / 2, gridBounds.size.height - 1);
      },
      20s);
  settle(200);
  const float view = static_cast<float>(scroller->get_height());
  EXPECT_GE(view, c.height * 0.9f) << "the page's scroller holds the whole page";
  EXPECT_GE(NimbrelTest::visibleHeight(*grid, *scroller), std::min(view / 2, gridBounds.size.height - 1));
  EXPECT_GT(cardTitles(*page).size(), 0u);
  screenshot("native-fit-" + c.name + "-grid.png");
  EXPECT_EQ(NimbrelTest::widgetsPastTheWidth(*window_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(WideAndNarrow, PagesFitTheirWindow,
                         ::testing::Values(PageInAWindow{"channel-1280x800", true, 1280, 800},
                                           PageInAWindow{"channel-760x520", true, 760, 520},
                                           PageInAWindow{"playlist-1280x800", false, 1280, 800},
                                           PageInAWindow{"playlist-760x520", false, 760, 520},
                                           // What the page gets of the main window at 760 by 520,
                                           // beside the sidebar and inside the content's margins.
                                           PageInAWindow{"channel-in-760x520", true, 520, 460},
                                           PageInAWindow{"playlist-in-760x520", false, 520, 460}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST_F(NativePagesOnTheServer, PagesWithTheirPicturesInEveryLanguage) {
  const auto search = recordedSearch();
  const auto [channel, playlist] = recordedPages();
  for (const auto& [raw, code] : std::vector<std::pair<std::string, std::string>>{{"zhHans", "zh-Hans"},
                                                                                  {"zhHant", "zh-Hant"},
                                                                                  {"english", "en"},
                                                                                  {"japanese", "ja"},
                                                                                  {"korean", "ko"},
                                                                                  {"german", "de"},
                                                                                  {"spanish", "es"},
                                                                                  {"thai", "th"}}) {
    setLanguage(raw);
    if (search) {
      auto page = show(searchAddress(search->query));
      EXPECT_EQ(page->model().phase(), Phase::loaded) << code << ": " << page->model().failureMessage();
      EXPECT_TRUE(showsText(*page, L10n::t("搜索结果"))) << code;
      screenshot("native-server-search-" + code + ".png");
    }
    if (channel) {
      auto page = show(pavonaAddress() + "/channel/" + channel->browseID);
      EXPECT_EQ(page->model().phase(), Phase::loaded) << code << ": " << page->model().failureMessage();
      screenshot("native-server-channel-" + code + ".png");
    }
    if (playlist) {
      auto page = show(pavonaAddress() + "/playlist?list=" + playlist->browseID);
      EXPECT_EQ(page->model().phase(), Phase::loaded) << code << ": " << page->model().failureMessage();
      screenshot("native-server-playlist-" + code + ".png");
    }
  }
  setLanguage("english");
}

}  // namespace
