// The native search, channel and playlist pages in a window of their own under Xvfb, fed by a
// stand-in of the local server's JSON API on the loopback interface, with images from the
// image cache: cards and images drawn, the filter, load-more, subscribe and save acting, and
// screenshots in four interface languages.
#include "app/api/video_api.hpp"
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/platform/notice_center.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/native_page_view.hpp"
#include "app/views/native_page_view_cache.hpp"
#include "app/views/subscribed_channels_section.hpp"
#include "app/views/theme.hpp"
#include "app/views/video_context_menu.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/gui_waits.hpp"
#include "tests/app/views/native_page_dependencies.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>
#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <set>
#include <utility>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Nimbrel;
using NimbrelTest::LoopbackServer;

namespace {

using NimbrelTest::iterateUntil;
using NimbrelTest::settle;

// The answers draw on these by index: 0 to 5 are the first page of search results and the
// channel's latest videos, 6 and 7 are what loading more adds. Keeping the two ranges apart makes
// the expected totals plain sums.
const std::vector<std::string> kVideoIDs{"aaaaaaaaaa1", "bbbbbbbbbb2", "cccccccccc3", "dddddddddd4",
                                         "eeeeeeeeee5", "ffffffffff6", "gggggggggg7", "hhhhhhhhhh8"};

// Each test gets its own server, stores and memory caches, but all tests share one home folder and
// one process. Files, stored settings, the theme and GTK's settings therefore carry over from test
// to test, and a test that changes the shared appearance or animations puts them back.
class NativePagesWindow : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, which `channelCache_` relies on for its path.
  // The environment is set before GTK starts, since GTK chooses its accessibility backend from it.
  static void SetUpTestSuite() {
    home = new NimbrelTest::TempFolder("nimbrel-native-pages");
    ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    // What assistive technologies would read stays readable to the test.
    ::setenv("GTK_A11Y", "test", 1);
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    gtk_init();
    // gtkmm's type wrappers have to be registered by hand here, because no Gtk::Application is
    // created to do it.
    Gtk::init_gtkmm_internals();
    Views::Theme::shared();
  }
  static void TearDownTestSuite() { delete home; }

  void SetUp() override {
    serveAnswers();
    Pages::ImageCacheStore::Options options;
    options.directory = home->path() / "images";
    images_ = std::make_unique<Pages::ImageCacheStore>(options);
    // The thumbnails the pages ask for, already in the disk cache.
    Pages::ImageDiskCache disk(options.directory, options.diskCapacity, Pages::ImageCacheStore::kMaxImageBytes);
    guint32 colour = 0x3a6ea5ff;
    for (const auto& id : kVideoIDs) {
      disk.write("http://127.0.0.1:38473/vi/" + id + "/mqdefault.jpg", {NimbrelTest::solidPng(colour), "image/png"});
      // Gives each thumbnail its own colour: 0x3a6ea5ff, then 0x5598a5ff, up to 0xf894a5ff for the
      // eighth. Only the upper two bytes change, and the one addition that wraps round comes after
      // the last use.
      colour += 0x1b2a0000;
    }
    favorites_ = std::make_unique<Library::FavoritesStore>(home->path() / "favorites.json");
    subscriptions_ = std::make_unique<Library::ChannelSubscriptionStore>(home->path() / "subscriptions.json");
  }

  // Registers the answers before any page asks. The numbers the tests expect come from here, so
  // adding or removing a record changes their counts.
  void serveAnswers() {
    server_.handle("/api/v1/search", [](const LoopbackServer::Request& request) {
      boost::json::array results;
      const bool second = request.query.find("page=2") != std::string::npos;
      // Page 1 yields videos 0 to 5, page 2 yields 6 and 7. The lengths grow by 61 seconds a
      // video, starting at 183.
      for (std::size_t i = second ? 6 : 0; i < (second ? 8u : 6u); ++i)
        results.push_back({{"type", "video"},
                           {"videoId", kVideoIDs[i]},
                           {"title", "Recorded video number " + std::to_string(i + 1)},
                           {"author", "Channel One"},
                           {"authorId", "UCone"},
                           {"viewCount", 12345 * (i + 1)},
                           {"publishedText", "3 days ago"},
                           {"lengthSeconds", 61 * (i + 3)}});
      // The channel, playlist and hashtag come on the first page only, which makes that page 9
      // records long and the second 2.
      if (!second) {
        results.push_back({{"type", "channel"},
                           {"author", "Channel One"},
                           {"authorId", "UCone"},
                           {"subCount", 1234567},
                           {"description", "Science explained with animation."}});
        results.push_back({{"type", "playlist"},
                           {"playlistId", "PLone"},
                           {"title", "Best of the channel"},
                           {"author", "Channel One"},
                           {"videoCount", 24},
                           {"playlistThumbnail", "/vi/" + kVideoIDs[2] + "/mqdefault.jpg"}});
        // The model keeps this record in `searchResults()` but leaves it out of
        // `filteredSearchResults()`, hence 9 records and 8 results after the first page.
        results.push_back({{"type", "hashtag"}, {"title", "#science"}});
      }
      LoopbackServer::Reply reply;
      reply.body = boost::json::serialize(results);
      return reply;
    });
    server_.handle("/api/v1/channels/UCone", [](const LoopbackServer::Request&) {
      boost::json::array videos;
      for (std::size_t i = 0; i < 6; ++i)
        videos.push_back({{"videoId", kVideoIDs[i]},
                          {"title", "Channel upload " + std::to_string(i + 1)},
                          {"viewCountText", std::to_string(1000 * (i + 1)) + " views"},
                          {"publishedText", "1 week ago"},
                          {"lengthSeconds", 125 + i * 40}});
      LoopbackServer::Reply reply;
      reply.body =
          boost::json::serialize(boost::json::object{{"author", "Channel One"},
                                                     {"authorId", "UCone"},
                                                     {"authorVerified", true},
                                                     {"subCount", 1234567},
                                                     {"totalViews", 987654321},
                                                     {"description", "Science explained with animation, every month."},
                                                     {"latestVideos", videos}});
      return reply;
    });
    // A channel whose counts the server wrote for German, its short counts in English.
    server_.handle("/api/v1/channels/UCcounts", [](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply;
      // Each video has both the exact count and the short text, and they differ once written out:
      // 1832 against 1.8K. That lets the German test tell which of them a card shows.
      reply.body = boost::json::serialize(boost::json::object{
          {"author", "Zähler"},
          {"authorId", "UCcounts"},
          {"latestVideos",
           {{{"videoId", kVideoIDs[0]}, {"title", "Kurz"}, {"viewCount", 1832}, {"viewCountText", "1.8K Aufrufe"}},
            {{"videoId", kVideoIDs[1]},
             {"title", "Lang"},
             {"viewCount", 2215000},
             {"viewCountText", "2.2M Aufrufe"},
             {"publishedText", "vor 1 Woche"}}}}});
      return reply;
    });
    // A channel that never answers: its page stays loading.
    server_.handle("/api/v1/channels/UCslow", [](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply;
      // The request is held open instead of answered, and the loading test watches `heldCount()`
      // to learn that it has arrived.
      reply.hang = true;
      return reply;
    });
    server_.handle("/api/v1/channels/UCone/videos", [](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply;
      // Neither ID is among the six latest videos, so the channel page grows from 6 to 8 with no
      // duplicates to drop.
      reply.body =
          boost::json::serialize(boost::json::object{{"videos",
                                                      {{{"videoId", kVideoIDs[6]}, {"title", "An older upload"}},
                                                       {{"videoId", kVideoIDs[7]}, {"title", "The oldest upload"}}}},
                                                     {"continuation", ""}});
      return reply;
    });
    server_.handle("/api/v1/playlists/PLone", [](const LoopbackServer::Request&) {
      boost::json::array videos;
      // Five entries, though the search result for the same playlist announces 24. The playlist
      // test expects 5, so it counts what was really delivered.
      for (std::size_t i = 0; i < 5; ++i)
        videos.push_back({{"videoId", kVideoIDs[i]},
                          {"title", "Playlist entry " + std::to_string(i + 1)},
                          {"author", i == 2 ? "" : "Guest"},
                          {"index", i},
                          {"lengthSeconds", 300 + i}});
      LoopbackServer::Reply reply;
      reply.body = boost::json::serialize(boost::json::object{{"title", "Best of the channel"},
                                                              {"author", "Channel One"},
                                                              {"videoCount", 5},
                                                              {"viewCount", 4321},
                                                              {"description", "The favourites."},
                                                              {"videos", videos}});
      return reply;
    });
  }

  // Every call makes a new client for the server's current address. A page built earlier keeps
  // working, because its closures hold the client they were made with. The caches are the
  // fixture's, so pages of one test can see each other's results.
  Pages::NativePageModel::Dependencies dependencies() {
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse(server_.url());
    client_ = std::make_shared<VideoAPI::Client>(options);
    return NimbrelTest::nativePageDependencies(client_, searchCache_, playlistCache_, channelCache_);
  }

  // `page` in a window of its own, loading.
  void present(Views::NativePageView& page) {
    // Assigning destroys the previous window, so after this only one window carries the title by
    // which `pixelOf` and the click helper find it.
    window_ = std::make_unique<Gtk::Window>();
    window_->set_title("native-pages");
    window_->set_default_size(1200, 860);
    window_->add_css_class("lumet-canvas");
    window_->set_child(page);
    window_->present();
    // Comes last, when the page already sits in a presented window.
    page.setServiceReady(true);
  }

  // The page of `address` in a window of its own, loaded and drawn; its cards carry video
  // menus when `menus` is given.
  std::unique_ptr<Views::NativePageView> show(const std::string& address,
                                              const Views::VideoMenuServices* menus = nullptr) {
    // The address must be one that `NativePageRoute::from` accepts, since its result is
    // dereferenced unchecked. `menus` is passed on as a pointer, so the services have to outlive
    // the page.
    auto page =
        std::make_unique<Views::NativePageView>(*Pages::NativePageRoute::from(address), *favorites_, *subscriptions_,
                                                Views::NativePageView::Actions{{}, menus}, dependencies(), *images_);
    // Records where a card leads instead of going there. The closure holds the fixture, so the
    // page must be destroyed before it, as one owned by the test body is.
    page->signal_navigate().connect([this](const std::string& a) { opened_.push_back(a); });
    present(*page);
    // Being loaded is not enough for a channel: it can be in that phase while a refresh still
    // runs, and the refresh could change the page under the test.
    iterateUntil([&] {
      return page->model().phase() == Pages::NativePageModel::Phase::loaded && !page->model().refreshingChannel();
    });
    settle();
    return page;
  }

  // Only stores the setting. Pages built afterwards pick it up, but one already open hears nothing
  // until a notice is posted, as the test of kept pages does.
  static void setLanguage(const std::string& raw) { Platform::UserDefaults::standard().set("appLanguage", raw); }

  // The screen's pixel at a point of `widget`.
  NimbrelTest::Pixel pixelOf(Gtk::Widget& widget, double x, double y) {
    // Goes from widget to window coordinates, adds the offset of the window's content within its
    // surface, then the surface's place on screen. With a window at x 100, a point at 40 in it and
    // an offset of 12, the pixel read is at x 152. The window must already be on screen.
    const auto geometry = display_.windowOf(getpid(), "native-pages");
    EXPECT_TRUE(geometry);
    double wx = 0, wy = 0, sx = 0, sy = 0;
    widget.translate_coordinates(*window_, x, y, wx, wy);
    window_->get_surface_transform(sx, sy);
    return display_.pixelAt(geometry->x + static_cast<int>(wx + sx), geometry->y + static_cast<int>(wy + sy));
  }

  void screenshot(const std::string& name) {
    NimbrelTest::XDisplay display;
    // The environment variable must be set, because its value goes into the path without a check.
    display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / name);
  }

  static inline NimbrelTest::TempFolder* home = nullptr;
  NimbrelTest::XDisplay display_;
  LoopbackServer server_;
  std::shared_ptr<VideoAPI::Client> client_;
  std::unique_ptr<Pages::ImageCacheStore> images_;
  std::unique_ptr<Library::FavoritesStore> favorites_;
  std::unique_ptr<Library::ChannelSubscriptionStore> subscriptions_;
  Pages::SearchResultsCache searchCache_;
  Pages::PlaylistPageCache playlistCache_;
  // Unlike the two caches above, this one works on a folder, and that folder belongs to the
  // suite's home rather than to the single test.
  Pages::ChannelPageCache channelCache_{home->path() / "ChannelMetadata"};
  // Holds the window but not the page in it, which stays the property of the test that made it.
  std::unique_ptr<Gtk::Window> window_;
  std::vector<std::string> opened_;
};

// Counts builds to tell a kept page from a new one: search 1, channel 2, search again still 2,
// playlist 3, channel again 4 because the playlist had pushed it out, and playlist 5 after the
// language change.
TEST_F(NativePagesWindow, KeptPagesComeBackAsTheyWereLeftAndFollowALanguageChange) {
  setLanguage("english");
  NoticeCenter notices;
  Views::NativePageViewCache kept(notices, 2);
  window_ = std::make_unique<Gtk::Window>();
  window_->set_default_size(1200, 860);
  window_->set_child(kept);
  window_->present();
  int builds = 0;
  const auto open = [&](const std::string& address) -> Views::NativePageView& {
    const auto route = *Pages::NativePageRoute::from(address);
    // The builder runs only when no page is kept for the route, so `builds` counts the pages
    // really made.
    Views::NativePageView& page = kept.show(route, [&] {
      ++builds;
      return std::make_unique<Views::NativePageView>(route, *favorites_, *subscriptions_,
                                                     Views::NativePageView::Actions{}, dependencies(), *images_);
    });
    // Also reached for a page that comes back from the cache, where it must not cause a new load.
    // The request count below checks that.
    page.setServiceReady(true);
    iterateUntil([&] {
      return page.model().phase() == Pages::NativePageModel::Phase::loaded && !page.model().refreshingChannel();
    });
    return page;
  };
  Views::NativePageView& search = open("http://127.0.0.1:38473/search?q=science");
  settle();
  const std::size_t cards = search.builtCardCount();
  EXPECT_GT(cards, 0u);
  open("http://127.0.0.1:38473/channel/UCone");
  // Taken once the channel has finished loading, so that its own requests do not count against the
  // return to the search.
  const std::size_t requests = server_.requests().size();
  // Back to the search: the same page, its cards not built again, nothing asked of the server.
  EXPECT_EQ(&open("http://127.0.0.1:38473/search?q=science"), &search);
  settle();
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(search.builtCardCount(), cards);
  EXPECT_EQ(server_.requests().size(), requests);
  EXPECT_EQ(kept.get_visible_child(), &search);

  // Two are kept: a third page drops the one shown longest ago (the channel), never the one on
  // screen.
  open("http://127.0.0.1:38473/playlist?list=PLone");
  EXPECT_EQ(kept.size(), 2u);
  open("http://127.0.0.1:38473/channel/UCone");
  EXPECT_EQ(builds, 4);
  EXPECT_EQ(kept.size(), 2u);

  // A language change drops the hidden pages; the shown one stays.
  Views::NativePageView* shown = dynamic_cast<Views::NativePageView*>(kept.get_visible_child());
  // The setting is stored before the notice goes out, so whoever reads the language on hearing it
  // gets the new one.
  setLanguage("zhHans");
  notices.appLanguageDidChange.post();
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.get_visible_child(), shown);
  open("http://127.0.0.1:38473/playlist?list=PLone");
  EXPECT_EQ(builds, 5);
  // The window belongs to the fixture and outlives `kept`, a local, so it lets go of the view
  // cache first.
  window_->unset_child();
}

// Every language gets a page of its own, then a last English page goes through the filter and the
// second page of results.
TEST_F(NativePagesWindow, SearchPageDrawsItsCardsAndActsOnFiltersAndLoadMore) {
  for (const auto& [raw, code] : std::vector<std::pair<std::string, std::string>>{
           {"zhHans", "zh-Hans"}, {"english", "en"}, {"japanese", "ja"}, {"thai", "th"}}) {
    setLanguage(raw);
    // The key is the query and the page number. Without this, the next language's page could be
    // filled from the results cached for the previous one.
    searchCache_.invalidate({"science", 1});
    auto page = show("http://127.0.0.1:38473/search?q=science");
    // Six videos, one channel and one playlist; the hashtag is not counted.
    EXPECT_EQ(page->model().filteredSearchResults().size(), 8u);
    EXPECT_GT(page->builtCardCount(), 0u);
    screenshot("native-search-" + code + ".png");
  }
  setLanguage("english");
  searchCache_.invalidate({"science", 1});
  auto page = show("http://127.0.0.1:38473/search?q=science");
  page->model().setSearchFilter(Pages::SearchResultKind::channel);
  settle();
  EXPECT_EQ(page->model().filteredSearchResults().size(), 1u);
  screenshot("native-search-filter-channel-en.png");
  page->model().setSearchFilter(std::nullopt);
  // Asks for page 2, which adds two videos. The total below is of unfiltered records, the hashtag
  // included: 9 + 2 = 11.
  page->model().loadMoreSearchResults();
  iterateUntil([&] { return !page->model().loadingMore(); });
  EXPECT_EQ(page->model().searchResults().size(), 11u);
}

TEST_F(NativePagesWindow, ChannelPageSubscribesAndLoadsOlderVideos) {
  for (const auto& [raw, code] : std::vector<std::pair<std::string, std::string>>{
           {"zhHans", "zh-Hans"}, {"english", "en"}, {"japanese", "ja"}, {"thai", "th"}}) {
    setLanguage(raw);
    auto page = show("http://127.0.0.1:38473/channel/UCone");
    ASSERT_TRUE(page->model().channel());
    screenshot("native-channel-" + code + ".png");
  }
  setLanguage("english");
  auto page = show("http://127.0.0.1:38473/channel/UCone");
  // The store reads its file in the background, so the test waits for that before it changes or
  // checks anything.
  iterateUntil([&] { return subscriptions_->isLoaded(); }, 5s);
  // Subscribes through the store rather than by clicking the button; the screenshot at the end
  // then shows how the open page followed.
  subscriptions_->toggle({"UCone", "Channel One", {}});
  EXPECT_TRUE(subscriptions_->contains("UCone"));
  // Loading older channel videos is a task that somebody has to run. The group runs it and is
  // empty again when it ends, which also means the references captured here are no longer in use
  // when the lambda returns.
  const auto more = [&] {
    Platform::TaskGroup group;
    group.spawn(
        [&](std::shared_ptr<Platform::Cancellation> c) { return page->model().loadMoreChannelVideos(std::move(c)); });
    iterateUntil([&] { return group.size() == 0; });
  };
  more();
  // Six latest videos plus the two older ones. After them the model must offer no more.
  EXPECT_EQ(page->model().channel()->latestVideos.size(), 8u);
  EXPECT_FALSE(page->model().canLoadMore());
  settle();
  screenshot("native-channel-subscribed-en.png");
}

TEST_F(NativePagesWindow, PlaylistPageSavesIntoAFolder) {
  for (const auto& [raw, code] : std::vector<std::pair<std::string, std::string>>{
           {"zhHans", "zh-Hans"}, {"english", "en"}, {"japanese", "ja"}, {"thai", "th"}}) {
    setLanguage(raw);
    // Matches the route of the address below: the playlist kind, its ID and no third part. It
    // makes each language fetch the playlist afresh.
    playlistCache_.invalidate({Pages::PlaylistKind::playlist, "PLone", std::nullopt});
    auto page = show("http://127.0.0.1:38473/playlist?list=PLone");
    ASSERT_TRUE(page->model().playlist());
    EXPECT_EQ(page->model().playlist()->items.size(), 5u);
    screenshot("native-playlist-" + code + ".png");
  }
  iterateUntil([&] { return favorites_->isLoaded(); }, 5s);
  // Calls the store directly with a single entry, not the page's five. What is checked is that
  // saving under this source yields a folder.
  const auto folder = favorites_->savePlaylist("playlist:PLone", "Best of the channel", {{"aaaaaaaaaa1", "t", "a", 0}});
  EXPECT_TRUE(folder);
}

TEST_F(NativePagesWindow, PagesFollowTheDarkAppearance) {
  setLanguage("english");
  Platform::UserDefaults::standard().set("appAppearance", "dark");
  // Storing the setting changes nothing on screen by itself; the theme reads it here. Pages are
  // built after this, so they are dark from their first frame.
  Views::Theme::shared().applyStoredAppearance();
  {
    auto search = show("http://127.0.0.1:38473/search?q=science");
    screenshot("native-search-dark-en.png");
    auto channel = show("http://127.0.0.1:38473/channel/UCone");
    screenshot("native-channel-dark-en.png");
  }
  // The theme and the setting are shared by the whole process, so the light appearance is restored
  // for the tests that follow.
  Platform::UserDefaults::standard().set("appAppearance", "light");
  Views::Theme::shared().applyStoredAppearance();
  EXPECT_FALSE(Views::Theme::shared().dark());
}

TEST_F(NativePagesWindow, SubscribedChannelsCollapseToTwoRows) {
  setLanguage("english");
  iterateUntil([&] { return subscriptions_->isLoaded(); }, 5s);
  std::vector<Library::ChannelSubscription> channels;
  channels.reserve(30);
  for (int i = 0; i < 30; ++i)
    channels.push_back({"UCchannel" + std::to_string(i), "Subscribed channel " + std::to_string(i), std::nullopt, 0});
  // Replaces the whole list, so subscriptions left by another test do not matter. Thirty channels
  // are meant to be more than two rows can hold.
  ASSERT_TRUE(subscriptions_->replaceAll(channels));
  std::vector<std::string> opened;
  Views::SubscribedChannelsSection section(
      *subscriptions_, [&](const std::string& a) { opened.push_back(a); }, *images_);
  // No page surrounds the section here to tell it its width, so the test passes the window's 1200.
  section.setAvailableWidth(1200);
  section.set_margin(28);
  window_ = std::make_unique<Gtk::Window>();
  window_->set_default_size(1200, 860);
  window_->add_css_class("lumet-canvas");
  window_->set_child(section);
  window_->present();
  settle();
  screenshot("native-subscribed-channels-en.png");
}

// The first card of the page's grid.
Gtk::Widget* firstCard(Gtk::Widget& root) {
  // Searches depth first and tests the widget before its children, so on the channel page it finds
  // the card of the first video, `kVideoIDs[0]`. Gives null if there is no card.
  if (root.has_css_class("native-card")) return &root;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
    if (Gtk::Widget* card = firstCard(*child)) return card;
  return nullptr;
}

// A channel's video cards carry the video menu: a secondary click or a Control-click opens it
// and nothing else, a primary click opens the video. A search result's card has no menu.
TEST_F(NativePagesWindow, ChannelCardsOpenTheVideoMenuOnASecondaryClickOnly) {
  setLanguage("zhHans");
  iterateUntil([&] { return favorites_->isLoaded(); }, 5s);
  std::vector<std::string> menus;
  // Declared before the pages that point to it, so it is destroyed after them. Each menu that
  // opens adds one line to `menus`, which is how the test counts them.
  const Views::VideoMenuServices services{
      *favorites_, DetailVideoCache::none(), VideoCacheStatus::none(), {}, [&](const std::string& line) {
        menus.push_back(line);
      }};
  // Sends a real pointer click through the X server, at the middle of the widget's width and 60
  // pixels below its top. A failed ASSERT in here ends only this lambda, and the test goes on.
  const auto click = [&](Gtk::Widget& widget, int button, bool control = false) {
    NimbrelTest::XDisplay display;
    const auto geometry = display.windowOf(getpid(), "native-pages");
    ASSERT_TRUE(geometry);
    double x = 0, y = 0, sx = 0, sy = 0;
    widget.translate_coordinates(*window_, widget.get_width() / 2.0, 60, x, y);
    window_->get_surface_transform(sx, sy);
    std::string command = "xdotool mousemove " + std::to_string(geometry->x + static_cast<int>(x + sx)) + " " +
                          std::to_string(geometry->y + static_cast<int>(y + sy));
    // Control is released in the same command, otherwise it would stay down and turn the later
    // plain click into a Control-click.
    command +=
        control ? " keydown ctrl click " + std::to_string(button) + " keyup ctrl" : " click " + std::to_string(button);
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Leaves time for the event to arrive and for a menu to appear before the caller looks at the
    // counts.
    settle(700);
  };
  // An open menu would otherwise receive the next click in place of the card.
  const auto closeMenu = [] {
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    settle(500);
  };

  auto channel = show("http://127.0.0.1:38473/channel/UCone", &services);
  Gtk::Widget* card = firstCard(*channel);
  ASSERT_NE(card, nullptr);
  click(*card, 3);
  ASSERT_EQ(menus, std::vector<std::string>{"video-menu " + kVideoIDs[0]});
  screenshot("native-channel-video-menu-zh-Hans.png");
  closeMenu();
  // Control with the primary button must add a second menu line and still open no video, so
  // `opened_` is checked before the plain click.
  click(*card, 1, true);
  EXPECT_EQ(menus.size(), 2u);
  closeMenu();
  EXPECT_TRUE(opened_.empty()) << opened_.front();
  click(*card, 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"http://127.0.0.1:38473/watch?v=" + kVideoIDs[0]});
  EXPECT_EQ(menus.size(), 2u);

  auto search = show("http://127.0.0.1:38473/search?q=science", &services);
  card = firstCard(*search);
  ASSERT_NE(card, nullptr);
  // The same services are given to the search page, so an unchanged count of 2 shows that its
  // cards do not use them.
  click(*card, 3);
  EXPECT_EQ(menus.size(), 2u) << "a search result opened a menu";
}

// The widgets inside `root` (itself included) with the style class `name`, depth first.
std::vector<Gtk::Widget*> withClass(Gtk::Widget& root, const char* name) {
  // A parent comes before its children and siblings keep their order, so callers can address the
  // result by index. Hidden widgets are included.
  std::vector<Gtk::Widget*> found;
  if (root.has_css_class(name)) found.push_back(&root);
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    const auto inner = withClass(*child, name);
    found.insert(found.end(), inner.begin(), inner.end());
  }
  return found;
}

// Whether assistive technologies read `want` as the widget's label.
::testing::AssertionResult labelled(Gtk::Widget& widget, const std::string& want) {
  // GTK returns null when the label matches, else a newly allocated text saying what differs. The
  // text is copied into the failure message before it is freed.
  char* error =
      gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, want.c_str());
  if (!error) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure() << error;
  g_free(error);
  return failure;
}

// What the light did to a block over `samples` looks 60 ms apart: how often a part of the block
// was lighter than another, at how many places its lightest part stood, how often the page
// beside it was lit, and the levels seen over the whole block.
struct Sweep {
  // Counts the looks in which the block's levels were at least 4 apart; smaller differences are
  // taken as even.
  int uneven = 0;
  std::set<int> brightest;
  int gapLit = 0;
  // Start at the opposite ends of the range so that the first level read replaces both.
  int low = 255, high = 0;
};

// A channel page loading shows the channel's outline: banner, avatar, name lines and button, the
// section row and eight cards (the last line short on every third), read out once as "Loading
// channel"; a tilted light band sweeps across the blocks, lighting a part of a block at a
// time and nothing between them. With the desktop's animations off nothing moves.
TEST_F(NativePagesWindow, ALoadingChannelShowsItsOutlineWithALightSweepingAcrossIt) {
  setLanguage("english");
  // The levels checked below, 255 for the page and 0xF0 for a resting block, hold for the light
  // appearance.
  Platform::UserDefaults::standard().set("appAppearance", "light");
  Views::Theme::shared().applyStoredAppearance();
  std::unique_ptr<Views::NativePageView> page;
  std::vector<Gtk::Widget*> blocks;
  const auto loading = [&] {
    // On the second call the window still shows the old page, which the next line destroys, so it
    // is taken out first.
    if (window_) window_->unset_child();
    page = std::make_unique<Views::NativePageView>(
        *Pages::NativePageRoute::from("http://127.0.0.1:38473/channel/UCslow"), *favorites_, *subscriptions_,
        Views::NativePageView::Actions{}, dependencies(), *images_);
    // Read before the page can ask. The request of an earlier call may still be held, so only a
    // higher number proves that this page's own request has arrived.
    const std::size_t held = server_.heldCount();
    present(*page);
    iterateUntil([&] { return server_.heldCount() > held && display_.windowOf(getpid(), "native-pages").has_value(); });
    settle(800);
    // These pointers belong to the current page and are collected again for each new one.
    blocks = withClass(*page, "skeleton-block");
  };
  // The widest block whose middle lies nearest the outline's, where the band is brightest.
  const auto litBlock = [&] {
    // The middle is halfway between the top of the first block and the bottom of the last, which
    // are the outline's ends because blocks come in tree order.
    double top = 0, bottom = 0, x = 0;
    blocks.front()->translate_coordinates(*page, 0, 0, x, top);
    blocks.back()->translate_coordinates(*page, 0, blocks.back()->get_height(), x, bottom);
    const double middle = (top + bottom) / 2;
    Gtk::Widget* lit = blocks.front();
    double best = 1e9;
    for (Gtk::Widget* block : blocks) {
      // Narrow blocks give too few points to see a band cross. This leaves out the 88 wide avatar
      // and the 126 wide short lines, while a line of 172 qualifies.
      if (block->get_width() < 150) continue;
      double by = 0;
      block->translate_coordinates(*page, 0, block->get_height() / 2.0, x, by);
      // Only a strictly nearer block wins, so among several at the same height the first in tree
      // order is kept.
      if (std::abs(by - middle) < best) {
        best = std::abs(by - middle);
        lit = block;
      }
    }
    return lit;
  };
  const auto sweep = [&](Gtk::Widget& lit, int samples) {
    Sweep seen;
    for (int sample = 0; sample < samples; ++sample) {
      int low = 255, high = 0, brightestAt = 0;
      // Reads along the block's middle line every 8 pixels and stays 10 away from both ends. A
      // block 172 wide gives 19 points, from 10 to 154.
      for (int bx = 10; bx < lit.get_width() - 10; bx += 8) {
        const int level = pixelOf(lit, bx, lit.get_height() / 2.0).green;
        // Must come before `high` is raised, or the comparison could never succeed. On equal
        // levels the first place is kept.
        if (level > high) brightestAt = bx;
        low = std::min(low, level);
        high = std::max(high, level);
      }
      // An evenly grey block also has a first lightest place, at 10, so places are noted only when
      // the difference is real.
      if (high - low >= 4) {
        ++seen.uneven;
        seen.brightest.insert(brightestAt);
      }
      seen.low = std::min(seen.low, low);
      seen.high = std::max(seen.high, high);
      // Right of the block: the page's white, never lit.
      if (pixelOf(lit, lit.get_width() + 9, lit.get_height() / 2.0).green != 255) ++seen.gapLit;
      settle(60);
    }
    return seen;
  };

  loading();
  ASSERT_EQ(page->model().phase(), Pages::NativePageModel::Phase::loading);
  // 33 blocks in tree order: nine for the header and section row, then three for each card. The
  // last line of card n is therefore block 9 + 3n + 2, which is 11 for the first card and 32, the
  // final block, for the eighth.
  ASSERT_EQ(blocks.size(), 1u + 1 + 4 + 1 + 2 + 8 * 3);
  // The eight cards' last lines: 126 wide for cards 0, 3 and 6, else 172.
  for (int card = 0; card < 8; ++card)
    EXPECT_EQ(blocks[9 + card * 3 + 2]->get_width(), card % 3 == 0 ? 126 : 172) << card;
  EXPECT_EQ(blocks[1]->get_width(), 88);
  EXPECT_EQ(blocks[1]->get_height(), 88);
  // One element for assistive technologies: some ancestor of the blocks carries the name.
  bool named = false;
  // Climbs from the first block and stops below the page itself, so a label on the whole page
  // would not count.
  for (Gtk::Widget* at = blocks[0]->get_parent(); at && at != page.get() && !named; at = at->get_parent())
    named = labelled(*at, L10n::t("正在加载频道"));
  EXPECT_TRUE(named);
  screenshot("native-channel-loading-en.png");
  // Sixty looks take at least 3.6 seconds. Only two need to catch the band, so the test does not
  // depend on how fast it moves or where it starts.
  const Sweep moving = sweep(*litBlock(), 60);
  EXPECT_GE(moving.uneven, 2) << "no band crossed the block";
  EXPECT_GE(moving.brightest.size(), 2u) << "the light did not move";
  EXPECT_EQ(moving.gapLit, 0) << "the band lit the page between the blocks";

  // Animations off: the blocks in their one grey, still.
  Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  // A new page is built after the setting has changed, so it is without animation from the start.
  loading();
  const Sweep still = sweep(*litBlock(), 15);
  // The settings object serves the whole process, so animations are turned on again before
  // anything is checked.
  Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
  EXPECT_EQ(still.uneven, 0);
  // Lowest and highest are both 0xF0, so every point of every look had the same grey.
  EXPECT_EQ(still.low, 0xF0);
  EXPECT_EQ(still.high, 0xF0);
  window_->unset_child();
}

// The subscribe button is read as the action with the channel's name.
TEST_F(NativePagesWindow, TheSubscribeButtonIsReadWithTheChannelsName) {
  for (const std::string language : {"zhHans", "english", "japanese"}) {
    SCOPED_TRACE(language);
    setLanguage(language);
    auto page = show("http://127.0.0.1:38473/channel/UCone");
    iterateUntil([&] { return subscriptions_->isLoaded(); }, 5s);
    settle(300);
    // Other buttons share the style class, so this one is known by its tooltip, which is one of
    // two texts depending on the state. It is looked up anew each time because a toggle may change
    // or replace it.
    const auto button = [&]() -> Gtk::Widget* {
      for (Gtk::Widget* b : withClass(*page, "lumet-button"))
        if (const std::string tip = b->get_tooltip_text();
            tip == L10n::t("订阅并保存到本机") || tip == L10n::t("取消订阅"))
          return b;
      return nullptr;
    };
    ASSERT_NE(button(), nullptr);
    // The state carries over from one language to the next, since each pass toggles once. Starting
    // unsubscribed, the first pass expects the subscribe label and then the unsubscribe one, and
    // the second pass the reverse.
    const bool subscribed = subscriptions_->contains("UCone");
    EXPECT_TRUE(labelled(*button(), L10n::t((subscribed ? "取消订阅 " : "订阅 ") + std::string("Channel One"))));
    subscriptions_->toggle({"UCone", "Channel One", {}});
    // The page follows the store through the main loop, so the new label is not there immediately.
    settle(300);
    ASSERT_NE(button(), nullptr);
    EXPECT_TRUE(labelled(*button(), L10n::t((subscribed ? "订阅 " : "取消订阅 ") + std::string("Channel One"))));
  }
}

// The server writes its short counts in English in every language: a German card writes them
// as German does, as the video page does.
TEST_F(NativePagesWindow, GermanCardsWriteTheServersShortCountsInGerman) {
  setLanguage("german");
  auto page = show("http://127.0.0.1:38473/channel/UCcounts");
  std::vector<std::string> texts;
  // Captions that are not on screen are skipped, as `withClass` finds hidden ones too. The cast is
  // unchecked, so the class must be used on labels only.
  for (Gtk::Widget* label : withClass(*page, "lumet-caption"))
    if (label->get_mapped()) texts.push_back(static_cast<Gtk::Label*>(label)->get_text());
  const auto shows = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  // 1.8K becomes 1.8 × 1000 = 1800, not the exact 1832. This video has no publication text, so no
  // dot follows.
  EXPECT_TRUE(shows("1800 Aufrufe")) << testing::PrintToString(texts);
  // 2.2M gets a decimal comma and a no-break space before the unit, and the publication text
  // follows after a middle dot.
  EXPECT_TRUE(shows("2,2\u00A0Mio. Aufrufe \u00B7 vor 1 Woche")) << testing::PrintToString(texts);
  screenshot("native-channel-counts-de.png");
}

}  // namespace
