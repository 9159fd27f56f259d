// The native channel and playlist pages in a window under Xvfb, fed by the real server program in
// front of the fake platform with the recorded exchanges and PostgreSQL: a recorded channel and a
// recorded playlist load, show the names the recordings give them and draw their cards.
#include "app/library/channel_subscription_store.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/services/resource_bundle.hpp"
#include "app/views/native_page_view.hpp"
#include "app/views/theme.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/native_page_dependencies.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Nimbrel;

namespace {

using NimbrelTest::iterateUntil;
using NimbrelTest::settle;

// The text at `path` (members, then a last member holding a text or {"simpleText": ...}) of a
// recorded JSON answer; empty when it is not there.
std::string recordedText(const std::string& body, std::initializer_list<const char*> path) {
  boost::system::error_code error;
  const boost::json::value document = boost::json::parse(body, error);
  if (error) return {};
  const boost::json::value* at = &document;
  for (const char* member : path) {
    if (!at->is_object() || !at->as_object().contains(member)) return {};
    at = &at->as_object().at(member);
  }
  if (at->is_string()) return std::string(at->as_string());
  if (at->is_object() && at->as_object().contains("simpleText") && at->as_object().at("simpleText").is_string())
    return std::string(at->as_object().at("simpleText").as_string());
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
      if (name.empty()) name = recordedText(exchange.response.body, {"microformat", "microformatDataRenderer", "title"});
      if (!name.empty()) playlist = Recorded{id.substr(2), name};
    }
  }
  return {channel, playlist};
}

class NativePagesOnTheServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new NimbrelTest::TempFolder("nimbrel-native-server");
    ::setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    Platform::UserDefaults::standard().set("appLanguage", "english");
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    gtk_init();
    Gtk::init_gtkmm_internals();
    Views::Theme::shared();
    platform_ = new TestSupport::FakePlatform();
    server_ = new StartupTest::ReadyServer(platform_->environment());
  }
  static void TearDownTestSuite() {
    delete server_;
    delete platform_;
    delete home_;
  }

  // The page of `address` in a window, loaded from the server and drawn.
  std::unique_ptr<Views::NativePageView> show(const std::string& address) {
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server_->port()));
    client_ = std::make_shared<VideoAPI::Client>(options);
    Pages::ImageCacheStore::Options imageOptions;
    imageOptions.directory = home_->path() / "images";
    images_ = std::make_unique<Pages::ImageCacheStore>(imageOptions);
    auto page = std::make_unique<Views::NativePageView>(
        *Pages::NativePageRoute::from(address), favorites_, subscriptions_, Views::NativePageView::Actions{},
        NimbrelTest::nativePageDependencies(client_, searches_, playlists_, channels_), images_.get());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(1200, 860);
    window_->set_child(*page);
    window_->present();
    page->setServiceReady(true);
    iterateUntil([&] {
      const auto phase = page->model().phase();
      return (phase == Pages::NativePageModel::Phase::loaded && !page->model().refreshingChannel()) ||
             phase == Pages::NativePageModel::Phase::failed;
    }, 120s);
    settle();
    return page;
  }

  void screenshot(const std::string& name) {
    NimbrelTest::XDisplay display;
    display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / name);
  }

  static inline NimbrelTest::TempFolder* home_ = nullptr;
  static inline TestSupport::FakePlatform* platform_ = nullptr;
  static inline StartupTest::ReadyServer* server_ = nullptr;
  Library::FavoritesStore favorites_{home_->path() / "favorites.json"};
  Library::ChannelSubscriptionStore subscriptions_{home_->path() / "subscriptions.json"};
  Pages::SearchResultsCache searches_;
  Pages::PlaylistPageCache playlists_;
  Pages::ChannelPageCache channels_{home_->path() / "ChannelMetadata"};
  std::shared_ptr<VideoAPI::Client> client_;
  std::unique_ptr<Pages::ImageCacheStore> images_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(NativePagesOnTheServer, ARecordedChannelShowsItsNameAndCards) {
  const auto channel = recordedPages().first;
  if (!channel) GTEST_SKIP() << "no recorded channel page names itself";
  auto page = show("http://127.0.0.1:38473/channel/" + channel->browseID);
  ASSERT_EQ(page->model().phase(), Pages::NativePageModel::Phase::loaded) << page->model().failureMessage();
  ASSERT_TRUE(page->model().channel());
  EXPECT_EQ(page->model().channel()->author, channel->name);
  EXPECT_EQ(page->model().channel()->authorId, channel->browseID);
  screenshot("native-server-channel.png");
  if (!page->model().channel()->latestVideos.empty()) {
    EXPECT_GT(page->builtCardCount(), 0u);
  }
}

TEST_F(NativePagesOnTheServer, ARecordedPlaylistShowsItsTitleAndRows) {
  const auto playlist = recordedPages().second;
  if (!playlist) GTEST_SKIP() << "no recorded playlist names itself";
  auto page = show("http://127.0.0.1:38473/playlist?list=" + playlist->browseID);
  ASSERT_EQ(page->model().phase(), Pages::NativePageModel::Phase::loaded) << page->model().failureMessage();
  ASSERT_TRUE(page->model().playlist());
  EXPECT_EQ(page->model().playlist()->title, playlist->name);
  screenshot("native-server-playlist.png");
  if (!page->model().playlist()->items.empty()) {
    EXPECT_GT(page->builtCardCount(), 0u);
  }
}

}  // namespace
