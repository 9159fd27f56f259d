// The application's composition without a display: the real shell over a data root, an offline
// cache and settings of the test's own, drawn on stand-ins of the window's web views.
#include "app/shell/app_shell.hpp"

#include "app/api/video_api.hpp"
#include "app/pages/native_page_route.hpp"
#include "app/platform/notice_center.hpp"
#include "app/platform/settings_table.hpp"
#include "app/platform/worker_threads.hpp"
#include "app/routing/watch_time_store.hpp"
#include "app/shell/window_controller.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "tests/app/player/player_fakes.hpp"
#include "tests/app/test_files.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Nimbrel::BrowserModel;
using Nimbrel::LocalServiceManager;
using Nimbrel::Shell::AppShell;
using Nimbrel::Shell::CommandLine;
using Nimbrel::Shell::WindowController;
using Nimbrel::Window::AppDestination;

constexpr const char* kCachedVideo = "dQw4w9WgXcQ";
// Pages of the shell's own web server, on the ports it was given.
std::string channelPage() { return Nimbrel::pavonaAddress() + "/channel/UCuAXFkgsw1L7xaCfnd5JJOw"; }

std::string watchURL(const std::string& id) { return Nimbrel::pavonaAddress() + "/watch?v=" + id; }

// Turns the main loop until `done` answers true or `patience` has passed; whether it did.
bool turnLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // A timer wakes the loop while nothing else is due.
  const guint ticker = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  Nimbrel::Platform::iterateMainLoopUntil([&] { return done() || std::chrono::steady_clock::now() >= deadline; });
  g_source_remove(ticker);
  return done();
}

// An entry folder of the offline cache as the cache writes it.
void writeCachedVideo(const fs::path& cache, const std::string& id, int schemaVersion) {
  const fs::path folder = cache / id;
  fs::create_directories(folder);
  NimbrelTest::writeText(folder / "manifest.json",
                         boost::json::serialize(boost::json::object{{"schemaVersion", schemaVersion},
                                                                    {"videoID", id},
                                                                    {"title", "Cached"},
                                                                    {"author", "Someone"},
                                                                    {"authorID", "UC1"},
                                                                    {"qualityHeight", 720},
                                                                    {"cachedAt", "2025-03-01T08:05:09Z"},
                                                                    {"byteCount", 1000},
                                                                    {"captions", boost::json::array{}}}));
  NimbrelTest::writeText(folder / "video.mp4", "x");
  NimbrelTest::writeText(folder / "player.html", "x");
}

// A video record with one picture and one sound format on the local server.
Nimbrel::VideoMetadata recordToCache(const std::string& id) {
  const auto format = [](const char* itag, const char* label, const char* type) {
    return R"({"url":")" + Nimbrel::pavonaAddress() + "/videoplayback?itag=" + itag + R"(","type":")" + type +
           R"(","container":"mp4")" + (label[0] ? std::string(R"(,"qualityLabel":")") + label + "\"" : "") +
           R"(,"bitrate":1000,"clen":"100000"})";
  };
  const std::string json = R"({"videoId":")" + id + R"(","title":"To cache","author":"Someone","authorId":"UC1",)" +
                           R"("adaptiveFormats":[)" + format("137", "1080p", R"(video/mp4; codecs=\"avc1.640028\")") +
                           "," + format("140", "", R"(audio/mp4; codecs=\"mp4a.40.2\")") + "]}";
  return Nimbrel::VideoAPI::decodeRecord<Nimbrel::VideoMetadata>(json, Nimbrel::Platform::JsonLimits{1 << 20, 32});
}

// The page host's web view: records what it is asked to load.
class RecordingWebView final : public Nimbrel::BrowserWebView {
 public:
  std::optional<std::string> url() const override { return loads.empty() ? std::nullopt : std::optional(loads.back()); }
  std::optional<std::string> backURL() const override { return std::nullopt; }
  std::optional<std::string> forwardURL() const override { return std::nullopt; }
  void load(const std::string& url) override { loads.push_back(url); }
  void goBack() override {}
  void goForward() override {}
  void reload() override {}
  void stopLoading() override {}
  void evaluate(const std::string&) override {}

  std::vector<std::string> loads;
};

// The window's side: a recording web view and fake player pages.
class StandInSurfaces final : public Nimbrel::Shell::WindowSurfaces {
 public:
  Nimbrel::BrowserWebView& makePageWebView() override {
    ++webViewsMade;
    return webView;
  }
  void pageHostMade(BrowserModel&) override {}
  void preparePlayer(Nimbrel::VideoDetailModel::Services& services) override {
    services.makePlayer = [this](Nimbrel::VideoDetailModel&) {
      ++playersMade;
      return std::make_unique<NimbrelTest::FakePlayerPage>();
    };
  }
  void prewarmPlayer() override {}
  void openExternally(const std::string& url) override { external.push_back(url); }
  void resignSearchEditor() override {}

  RecordingWebView webView;
  int webViewsMade = 0;
  int playersMade = 0;
  std::vector<std::string> external;
};

class AppShellTest : public ::testing::Test {
 protected:
  AppShellTest() {
    writeCachedVideo(folder_ / "VideoCache", kCachedVideo, 3);
    Nimbrel::VideoCacheSession::Options session;
    session.connectTo = [port = silent_.port()](const std::string&) {
      return "http://127.0.0.1:" + std::to_string(port) + "/videoplayback";
    };
    cache_ = std::make_unique<Nimbrel::VideoCacheStore>(
        folder_ / "VideoCache", std::make_shared<Nimbrel::VideoCacheSession>(session),
        [](Nimbrel::VideoCacheEntry) -> Nimbrel::Platform::Task<void> { co_return; });
    AppShell::Options options;
    options.dataRoot = folder_ / "root";
    options.ports = Nimbrel::ServicePorts{NimbrelTest::freeLoopbackPort(), NimbrelTest::freeLoopbackPort(),
                                          NimbrelTest::freeLoopbackPort()};
    options.videoCache = cache_.get();
    options.defaults = &defaults_;
    options.notices = &notices_;
    options.watchTimes = &watchTimes_;
    options.trace = [this](const std::string& line) { traced_.push_back(line); };
    shell_ = std::make_unique<AppShell>(std::move(options));
    window_ = shell_->makeWindow(surfaces_);
    window_->loadStores();
  }

  bool traced(const std::string& line) const {
    return std::find(traced_.begin(), traced_.end(), line) != traced_.end();
  }
  // Whether the shown detail page's player loaded the video's copy from the offline cache.
  bool playsCachedCopy(const std::string& id) const {
    auto* detail = window_->detail();
    if (!detail || detail->route().id != id) return false;
    const auto* player = dynamic_cast<const NimbrelTest::FakePlayerPage*>(&detail->player());
    if (!player) return false;
    const std::string page = "file://" + (folder_ / "VideoCache" / id / "player.html").string();
    const auto& loads = player->loads;
    return std::any_of(loads.begin(), loads.end(), [&](const std::string& url) { return url.starts_with(page); });
  }

  // A download from it waits until it is cancelled.
  NimbrelTest::HeldLoopbackPort silent_;
  NimbrelTest::TempFolder folder_{"nimbrel-shell"};
  Nimbrel::Platform::UserDefaults defaults_{folder_ / "defaults.json"};
  Nimbrel::NoticeCenter notices_;
  Nimbrel::WatchTimeStore watchTimes_{defaults_, Nimbrel::DayCalendar::system()};
  std::unique_ptr<Nimbrel::VideoCacheStore> cache_;
  std::vector<std::string> traced_;
  StandInSurfaces surfaces_;
  std::unique_ptr<AppShell> shell_;
  std::unique_ptr<WindowController> window_;
};

// A video with an offline copy opens from it while the local services have not started, and
// after they failed; neither asks the services to start.
TEST_F(AppShellTest, ACachedVideoOpensWhileTheServicesAreDownOrFailed) {
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed ? "failed" : "not started");
    if (failed) {
      window_->model().goHome();
      shell_->services().setState(LocalServiceManager::State::failed("down"));
    }
    window_->model().open(AppDestination::page(watchURL(kCachedVideo)));
    EXPECT_FALSE(window_->model().pendingPageLoad());
    EXPECT_FALSE(shell_->services().isStarting());
    ASSERT_TRUE(turnLoopUntil([&] { return playsCachedCopy(kCachedVideo); }));
    EXPECT_TRUE(traced("video page " + std::string(kCachedVideo)));
    EXPECT_EQ(window_->model().navigation().current(), AppDestination::page(watchURL(kCachedVideo)));
  }
}

// The page host's prefetcher leaves a video with an offline copy alone: it plays from the copy.
TEST_F(AppShellTest, TheOfflineCopyKeepsAVideoFromBeingPrefetched) {
  const auto options = window_->prefetchOptions();
  EXPECT_TRUE(options.isLocallyCached(kCachedVideo));
  EXPECT_FALSE(options.isLocallyCached("9bZkp7q19f0"));
}

// A video without a copy waits for the services, which it asks to start.
TEST_F(AppShellTest, AVideoWithoutACopyWaitsForTheServices) {
  shell_->services().setState(LocalServiceManager::State::failed("down"));
  const std::string url = watchURL("9bZkp7q19f0");
  window_->model().open(AppDestination::page(url));
  ASSERT_TRUE(window_->model().pendingPageLoad());
  EXPECT_EQ(window_->model().pendingPageLoad()->url, url);
  EXPECT_EQ(window_->detail(), nullptr);
  shell_->quit();
}

// A channel page keeps a copy on disk: it opens as a native page while the services are down.
TEST_F(AppShellTest, ANativeChannelPageOpensWhileTheServicesAreDown) {
  window_->model().open(AppDestination::page(channelPage()));
  ASSERT_NE(window_->pageHost(), nullptr);
  ASSERT_TRUE(window_->pageHost()->nativeRoute());
  EXPECT_EQ(*window_->pageHost()->nativeRoute(), channelPage());
  EXPECT_TRUE(traced("native page " + channelPage()));
  EXPECT_TRUE(surfaces_.webView.loads.empty()) << "the web view loaded " << surfaces_.webView.loads.front();
  EXPECT_EQ(surfaces_.webViewsMade, 1);
  EXPECT_FALSE(shell_->services().isStarting());
}

// The page host's own steps (a page the web view went to by itself) reach the window's history.
TEST_F(AppShellTest, ThePageHostsChangesReachTheWindowsHistory) {
  window_->model().open(AppDestination::page(channelPage()));
  window_->model().open(AppDestination::page(watchURL(kCachedVideo)));
  ASSERT_TRUE(turnLoopUntil([&] { return playsCachedCopy(kCachedVideo); }));
  EXPECT_TRUE(window_->model().navigation().canStepBackward());
  window_->model().goBack();
  EXPECT_EQ(window_->detail(), nullptr);
  ASSERT_TRUE(window_->pageHost()->nativeRoute());
  EXPECT_EQ(window_->model().navigation().current(), AppDestination::page(channelPage()));
}

// A language change is written and announced once, so the windows relabel once; choosing the
// language shown changes nothing. The appearance goes the same way. The announcements go to the
// shell's notice centre only.
TEST_F(AppShellTest, ALanguageOrAppearanceChangeIsAnnouncedOnce) {
  Nimbrel::NoticeCenter& notices = shell_->notices();
  EXPECT_EQ(&notices, &notices_);
  int processWide = 0;
  sigc::connection elsewhere =
      Nimbrel::NoticeCenter::defaultCenter().posted.connect([&](const std::string&) { ++processWide; });
  std::vector<std::string> heard;
  sigc::connection language = notices.appLanguageDidChange.observe(
      [&] { heard.push_back("language " + std::string(rawValue(Nimbrel::currentAppLanguage(defaults_)))); });
  sigc::connection appearance = notices.appAppearanceDidChange.observe(
      [&] { heard.push_back("appearance " + std::string(rawValue(Nimbrel::currentAppAppearance(defaults_)))); });
  EXPECT_TRUE(shell_->setLanguage(Nimbrel::AppLanguage::english));
  EXPECT_FALSE(shell_->setLanguage(Nimbrel::AppLanguage::english));
  EXPECT_TRUE(shell_->setAppearance(Nimbrel::AppAppearance::dark));
  EXPECT_FALSE(shell_->setAppearance(Nimbrel::AppAppearance::dark));
  language.disconnect();
  appearance.disconnect();
  elsewhere.disconnect();
  EXPECT_EQ(heard, (std::vector<std::string>{"language english", "appearance dark"}));
  EXPECT_EQ(processWide, 0);
  EXPECT_EQ(defaults_.readBack(Nimbrel::Platform::Settings::appLanguage.key), boost::json::value("english"));
  EXPECT_EQ(defaults_.readBack(Nimbrel::Platform::Settings::appAppearance.key), boost::json::value("dark"));
}

// A download that hangs on its host runs on a thread of the offline cache; quitting cancels
// it and waits for the thread, and the cache starts no thread after it.
TEST_F(AppShellTest, QuittingJoinsEveryWorkerThread) {
  const std::size_t before = Nimbrel::Platform::WorkerThreads::running();
  const Nimbrel::VideoMetadata record = recordToCache("kJQP7kiw5Fk");
  ASSERT_FALSE(record.cacheOptions().empty());
  cache_->cache(record, record.cacheOptions().front());
  ASSERT_TRUE(cache_->isCaching("kJQP7kiw5Fk"));
  EXPECT_EQ(Nimbrel::Platform::WorkerThreads::running(), before + 1);
  shell_->quit();
  EXPECT_EQ(Nimbrel::Platform::WorkerThreads::running(), before);
  EXPECT_FALSE(shell_->services().isStarting());
  // The cancelled creation still reports its end on the main loop.
  EXPECT_TRUE(turnLoopUntil([&] { return !cache_->isCaching("kJQP7kiw5Fk"); }));
  cache_->cache(record, record.cacheOptions().front());
  EXPECT_EQ(Nimbrel::Platform::WorkerThreads::running(), before);
}

struct CommandLineCase {
  std::string name;
  std::vector<std::string> args;
  std::string error;
  std::optional<Nimbrel::ServicePorts> ports;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ParsesOrRefuses) {
  std::vector<std::string> args{"nimbrel"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const CommandLine line = CommandLine::parse(args);
  EXPECT_EQ(line.error, GetParam().error);
  ASSERT_EQ(line.ports.has_value(), GetParam().ports.has_value());
  if (line.ports) {
    EXPECT_EQ(line.ports->pavona, GetParam().ports->pavona);
    EXPECT_EQ(line.ports->postgres, GetParam().ports->postgres);
    EXPECT_EQ(line.ports->companion, GetParam().ports->companion);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"TwoPorts", {"--ports", "1,2"}, "--ports takes three ports: WEB,DATABASE,COMPANION", {}},
        CommandLineCase{
            "APortOutOfRange", {"--ports", "1,2,65536"}, "--ports takes three ports: WEB,DATABASE,COMPANION", {}},
        CommandLineCase{"ThreePorts", {"--ports", "1,2,3"}, "", Nimbrel::ServicePorts{1, 2, 3}},
        CommandLineCase{"PortsWithoutValue", {"--ports"}, "unknown argument --ports", {}},
        CommandLineCase{"DataRootWithoutValue", {"--data-root"}, "unknown argument --data-root", {}},
        CommandLineCase{"UnknownOption", {"--trace", "--verbose"}, "unknown argument --verbose", {}},
        CommandLineCase{"FlagsAndALink", {"--background", "--trace", "nimbrel://open?url=x"}, "", {}}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(CommandLine, KeepsLinksInOrderAndMakesTheDataRootAbsolute) {
  const CommandLine line = CommandLine::parse(
      {"nimbrel", "--data-root", "relative", "nimbrel://open?url=a", "--trace", "nimbrel://open?url=b"});
  EXPECT_EQ(line.error, "");
  EXPECT_TRUE(line.trace);
  EXPECT_EQ(line.links, (std::vector<std::string>{"nimbrel://open?url=a", "nimbrel://open?url=b"}));
  ASSERT_TRUE(line.dataRoot);
  EXPECT_EQ(*line.dataRoot, fs::current_path() / "relative");
}

}  // namespace
