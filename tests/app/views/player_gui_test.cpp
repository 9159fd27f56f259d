// The player web view in WebKitGTK on the real web server (on a port of its own, with
// PostgreSQL, the fake platform's recordings and the fake media host serving media made by
// ffmpeg): a recorded video's embed page, dressed by the player skin, plays through
// GStreamer, reports playing and watch time, seeks, steps through the display modes (with a
// screenshot of each), reports a broken source as a media error (the application's failure, not
// the page's), takes media through the media relay while it plays (the segments of the server's
// DASH manifest too, which the page's own player asks for), and ignores messages that lack the
// view's token; its controls speak every interface language and follow a change; picture in
// picture in the application's window takes over from the page and hands it its place back; the
// pool hands out its spare, in the language chosen last; the page host's web view sends links to
// other hosts to the user's browser.
#include "app/views/player_web_view.hpp"

#include "app/player/browser_model.hpp"
#include "app/player/picture_in_picture.hpp"
#include "app/player/player_clock.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/supervisor/service_ports.hpp"
#include "app/translations/additional_translations.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/page_host_view.hpp"
#include "app/views/picture_in_picture_window.hpp"
#include "app/views/theme.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/player_world.hpp"
#include "tests/app/views/web_view_script.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <webkit/webkit.h>
#include <boost/json.hpp>

#include <cmath>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Nimbrel;
using NimbrelTest::iterateUntil;

class PlayerInWebKit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new NimbrelTest::TempFolder("nimbrel-player");
    ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    // Xvfb has no GPU: pages drawn through accelerated compositing never reach the screen.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    gtk_init();
    // The picture-in-picture window is a gtkmm one.
    Gtk::init_gtkmm_internals();
    // A window manager, which full screen needs.
    windowManager = new TestSupport::ChildProcess({"matchbox-window-manager", "-use_titlebar", "no"});
    world = new NimbrelTest::PlayerWorld(home->path() / "media");
    videoID = world->videoID();
    playerWindow = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(playerWindow), 960, 600);
    gtk_window_set_title(GTK_WINDOW(playerWindow), "player");
    gtk_window_present(GTK_WINDOW(playerWindow));
  }

  static void TearDownTestSuite() {
    if (playerWindow) gtk_window_destroy(GTK_WINDOW(playerWindow));
    delete world;
    delete home;
    delete windowManager;
  }

  void SetUp() override {
    if (!world->hasVideo()) GTEST_SKIP() << "the recordings hold no player answer with a title and an author";
  }

  void TearDown() override {
    pip_.reset();
    if (model_) model_->stop();
    gtk_window_set_child(GTK_WINDOW(playerWindow), nullptr);
    model_.reset();
  }

  // A detail model of the video, its player shown in the window.
  VideoDetailModel& open(const std::string& id, const std::string& embedQuery = "") {
    model_ = world->detail(
        id, stores_, [this](const Platform::Url& url) { navigated_.push_back(url.string()); }, embedQuery);
    gtk_window_set_child(GTK_WINDOW(playerWindow), playerWidget(model_->player()));
    return *model_;
  }

  // The interface language, as the application stores it: the skins made from now on and the
  // detail models read it.
  void setLanguage(AppLanguage language) {
    for (Platform::UserDefaults* defaults : {&Platform::UserDefaults::standard(), &stores_.defaults})
      defaults->set("appLanguage", std::string(rawValue(language)));
  }

  // Picture in picture of the open page's player, in the application's window, from the clip the
  // page plays as the video's offline copy.
  PictureInPicture& pictureInPicture() {
    pip_ = std::make_unique<PictureInPicture>(
        *model_,
        PictureInPicture::Services{[](const std::string&) { return home->path() / "media" / "clip.mp4"; },
                                   localServerURL(), Views::makePictureInPictureWindow, PlayerClock::system()});
    return *pip_;
  }
  // The picture-in-picture window on the screen, inside the window manager's frame (its place
  // is the frame's business: the test clicks it by its own coordinates).
  static std::optional<NimbrelTest::WindowGeometry> pictureInPictureWindow() {
    std::optional<NimbrelTest::WindowGeometry> window;
    iterateUntil(
        [&] {
          const std::string search = "xdotool search --onlyvisible --name '^" + L10n::t("画中画") + "$' 2>/dev/null";
          FILE* out = ::popen(search.c_str(), "r");
          unsigned long id = 0;
          if (out && std::fscanf(out, "%lu", &id) == 1) window = NimbrelTest::WindowGeometry{id, 0, 0, 480, 270};
          if (out) ::pclose(out);
          return window.has_value();
        },
        20s);
    return window;
  }

  WebKitWebView* view() { return WEBKIT_WEB_VIEW(playerWidget(model_->player())); }
  std::string page(const std::string& script) { return NimbrelTest::evaluateIn(view(), script); }
  double currentTime() { return std::atof(page("document.querySelector('video').currentTime").c_str()); }
  bool pageHasClass(const std::string& name) {
    return page("document.documentElement.classList.contains('" + name + "')") == "true";
  }
  double watchedSeconds(const std::string& id = videoID) {
    watchTime_.flush();
    double seconds = 0;
    for (const WatchTimeRecord& record : watchTime_.records())
      if (record.videoID == id) seconds += record.seconds;
    return seconds;
  }
  void screenshot(const std::string& name) {
    // Two frames' time for the page to draw what it was told.
    const auto until = std::chrono::steady_clock::now() + 600ms;
    iterateUntil([&] { return std::chrono::steady_clock::now() >= until; });
    NimbrelTest::XDisplay display;
    display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / ("player-" + name + ".png"));
  }
  // Plays until the page has reported playback and its time has moved on.
  void expectPlaying(VideoDetailModel& model) {
    ASSERT_TRUE(iterateUntil([&] { return model.played(); }, 90s))
        << "no playing report; error: " << model.playerError().value_or("none") << "; the page: "
        << page(
               "JSON.stringify((({ v }) => ({ url: location.href, skin: typeof window.tessarySeekTo, "
               "source: v && v.currentSrc, error: v && v.error && v.error.code, ready: v && v.readyState, "
               "network: v && v.networkState, paused: v && v.paused }))({ v: document.querySelector('video') }))");
    const double before = currentTime();
    // A loaded machine starves the media pipeline for a while now and then.
    EXPECT_TRUE(iterateUntil([&] { return currentTime() > before + 0.5; }, 60s)) << "the time stands at " << before;
  }

  static constexpr const char* kBrokenID = NimbrelTest::PlayerWorld::kBrokenID;
  static inline NimbrelTest::TempFolder* home = nullptr;
  static inline NimbrelTest::PlayerWorld* world = nullptr;
  static inline std::string videoID;
  static inline GtkWidget* playerWindow = nullptr;
  static inline TestSupport::ChildProcess* windowManager = nullptr;

  NimbrelTest::TempFolder folder_{"nimbrel-player-model"};
  NimbrelTest::PlayerWorld::Stores stores_{folder_ / "defaults.json"};
  WatchHistory& history_ = stores_.history;
  WatchTimeStore& watchTime_ = stores_.watchTime;
  std::unique_ptr<VideoDetailModel> model_;
  std::unique_ptr<PictureInPicture> pip_;
  std::vector<std::string> navigated_;
};

TEST_F(PlayerInWebKit, PlaysReportsWatchTimeSeeksAndStepsThroughTheDisplayModes) {
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  EXPECT_FALSE(model.playerLoading());
  EXPECT_FALSE(model.playerError()) << *model.playerError();
  EXPECT_EQ(page("typeof window.tessarySeekTo"), "function") << "the skin is in the page";
  EXPECT_EQ(page("document.querySelectorAll('.tessary-bar .tessary-button').length"), "7") << "with its controls";
  EXPECT_EQ(page("typeof tessaryMessageToken"), "undefined") << "the token is no global of the page";
  ASSERT_TRUE(iterateUntil([&] { return !history_.entries().empty(); }, 30s));
  EXPECT_EQ(history_.entries().front().id, videoID);
  EXPECT_TRUE(iterateUntil([&] { return watchedSeconds() >= 2; }, 60s)) << watchedSeconds();
  EXPECT_NEAR(model.playerAspectRatio(), 16.0 / 9.0, 0.01);

  // An absolute seek that plays on, then one relative to where the video stands. Each starts
  // paused: on a loaded machine the page may run a step seconds after the test asked for it
  // and read the time, so only a video that stood still shows where a seek took it.
  page("document.querySelector('video').pause(); 'ok'");
  ASSERT_TRUE(iterateUntil([&] { return page("document.querySelector('video').paused") == "true"; }, 10s));
  const auto asked = std::chrono::steady_clock::now();
  model.seekPlayback(12.0, true);
  const auto sinceAsked = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  };
  EXPECT_TRUE(iterateUntil(
      [&] {
        const double t = currentTime();
        return t >= 12 && t < 12.5 + sinceAsked();
      },
      20s))
      << currentTime();
  EXPECT_TRUE(iterateUntil([&] { return !model.pendingSeekRequest(); }, 10s)) << "the page confirmed the seek";
  EXPECT_TRUE(iterateUntil([&] { return page("document.querySelector('video').paused") == "false"; }, 20s))
      << "the seek did not play on";
  page("document.querySelector('video').pause(); 'ok'");
  ASSERT_TRUE(iterateUntil([&] { return page("document.querySelector('video').paused") == "true"; }, 10s));
  const double before = currentTime();
  model.seekPlayback(std::int64_t{-5});
  EXPECT_TRUE(iterateUntil([&] { return std::abs(currentTime() - (before - 5)) < 0.25; }, 20s))
      << before << " → " << currentTime();
  // Watching goes on from there.
  page("document.querySelector('video').play(); 'ok'");
  const double after = currentTime();
  EXPECT_TRUE(iterateUntil([&] { return currentTime() > after + 0.5; }, 60s)) << "the time stands at " << after;

  // Standard → theater → full screen → standard.
  page("document.querySelector('video').pause()");
  screenshot("standard");
  page("document.querySelector('.tessary-settings').click()");
  screenshot("speeds");
  page("document.querySelector('.tessary-speed:last-of-type').click()");
  EXPECT_EQ(page("document.querySelector('video').playbackRate"), "2");
  model.cycleDisplayMode();
  EXPECT_TRUE(model.playerTheaterMode());
  EXPECT_FALSE(model.playerFullScreen());
  EXPECT_TRUE(iterateUntil([&] { return pageHasClass("tessary-theater"); }, 10s));
  screenshot("theater");
  model.cycleDisplayMode();
  EXPECT_TRUE(model.playerTheaterMode());
  EXPECT_TRUE(model.playerFullScreen());
  EXPECT_TRUE(iterateUntil([&] { return pageHasClass("tessary-full-screen"); }, 10s));
  EXPECT_TRUE(iterateUntil([&] { return gtk_window_is_fullscreen(GTK_WINDOW(playerWindow)); }, 10s));
  screenshot("full-screen");
  model.cycleDisplayMode();
  EXPECT_FALSE(model.playerTheaterMode());
  EXPECT_FALSE(model.playerFullScreen());
  EXPECT_TRUE(
      iterateUntil([&] { return !pageHasClass("tessary-full-screen") && !pageHasClass("tessary-theater"); }, 10s));
  EXPECT_TRUE(iterateUntil([&] { return !gtk_window_is_fullscreen(GTK_WINDOW(playerWindow)); }, 10s));
  screenshot("standard-again");
}

// The skin's controls in `language`, from its source text: the catalogue's words of the four
// catalogue languages, the application's own where its tables know the text, the source itself
// in Simplified Chinese; nothing when only "not the Chinese source" is known.
std::optional<std::string> skinText(const std::string& source, AppLanguage language) {
  const std::string code(languageCode(language));
  const auto& catalogs = AdditionalTranslations::playerCatalogs();
  if (const auto catalog = catalogs.find(code); catalog != catalogs.end()) return catalog->second.at(source);
  switch (language) {
    case AppLanguage::zhHans: return source;
    case AppLanguage::zhHant: return L10n::t(source, language);
    case AppLanguage::english: return L10n::lookup(L10n::english(), source);
    case AppLanguage::japanese: return L10n::lookup(JapaneseTranslations::strings(), source);
    default: return std::nullopt;
  }
}

// The controls of a paused page in the order of the bar, and the speeds' heading.
const std::vector<std::string> kSkinSources{"播放",   "静音",     "字幕", "影院模式",
                                            "画中画", "播放速度", "全屏", "播放速度"};
constexpr const char* kSkinTexts =
    "JSON.stringify([...Array.from(document.querySelectorAll('.tessary-bar .tessary-button')).map((b) => b.title),"
    " document.querySelector('.tessary-speeds-title').textContent])";

void expectSkinIn(AppLanguage language, const std::string& shownJSON) {
  const boost::json::array shown = boost::json::parse(shownJSON).as_array();
  ASSERT_EQ(shown.size(), kSkinSources.size()) << shownJSON;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::string text(shown[i].as_string());
    if (const auto wanted = skinText(kSkinSources[i], language)) {
      EXPECT_EQ(text, *wanted) << rawValue(language) << ": " << kSkinSources[i];
    } else {
      EXPECT_NE(text, kSkinSources[i]) << rawValue(language) << ": the Chinese source shows";
    }
  }
}

// Every interface language has the skin's texts, and a change of language reaches a page
// already open: the titles it has set change with it.
TEST_F(PlayerInWebKit, TheSkinSpeaksEveryInterfaceLanguageAndFollowsAChange) {
  setLanguage(AppLanguage::english);
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  page("document.querySelector('video').pause()");
  ASSERT_TRUE(iterateUntil([&] { return page("document.querySelector('.tessary-play').title") == "Play"; }, 10s))
      << page(kSkinTexts);
  expectSkinIn(AppLanguage::english, page(kSkinTexts));
  for (AppLanguage language : allAppLanguages()) {
    SCOPED_TRACE(rawValue(language));
    setLanguage(language);
    model.updateLanguage();
    const std::string mute = skinText("静音", language).value_or("");
    ASSERT_TRUE(iterateUntil([&] { return page("document.querySelector('.tessary-mute').title") == mute; }, 10s))
        << page(kSkinTexts);
    expectSkinIn(language, page(kSkinTexts));
  }
  setLanguage(AppLanguage::english);
  model.updateLanguage();
  page("document.querySelector('.tessary-settings').click()");
  screenshot("skin-english");
}

// A video opened after a change of language has its skin in the new language, whatever spare
// player the pool made before the change: English, then German, then English again.
TEST_F(PlayerInWebKit, ANewPageOpensInTheLanguageChosenLast) {
  PlayerWebViewPool& pool = PlayerWebViewPool::shared();
  setLanguage(AppLanguage::english);
  pool.prewarm();
  for (AppLanguage language : {AppLanguage::german, AppLanguage::english}) {
    SCOPED_TRACE(rawValue(language));
    // The page before has gone and the pool has made its next spare, in the language then.
    EXPECT_TRUE(iterateUntil([&] { return pool.hasSpare(); }, 10s));
    setLanguage(language);
    open(videoID);
    ASSERT_TRUE(iterateUntil([&] { return page("typeof window.tessarySeekTo") == "function"; }, 30s));
    EXPECT_EQ(page("window.tessaryLanguage"), languageCode(language));
    ASSERT_TRUE(iterateUntil([&] { return page("document.querySelector('.tessary-mute') !== null") == "true"; }, 30s));
    EXPECT_EQ(page("document.querySelector('.tessary-mute').title"), skinText("静音", language).value_or(""));
    TearDown();
  }
}

TEST_F(PlayerInWebKit, MediaPassesThroughTheRelayWhilePlaybackGoesOn) {
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  const std::size_t asked = world->relayHost().requests().size();
  // Two pieces of the stream, asked for by the page as its player asks for segments.
  page(
      "window.relayed = []; "
      "[[0, 65535], [65536, 200000]].forEach(([first, last]) => window.tessaryMediaFetch("
      "'/videoplayback?id=clip&itag=18&host=r1---sn-fake1.googlevideo.com', first, last)"
      ".then((bytes) => window.relayed.push(bytes.byteLength), (e) => window.relayed.push(String(e))))");
  ASSERT_TRUE(iterateUntil([&] { return page("window.relayed.length") == "2"; }, 30s)) << page("window.relayed");
  EXPECT_EQ(page("window.relayed.sort((a, b) => a - b).join(',')"), "65536,134465");
  EXPECT_EQ(world->relayHost().requests().size(), asked + 2);
  EXPECT_EQ(world->relayHost().requests().back().path, "/videoplayback");
  const double before = currentTime();
  EXPECT_TRUE(iterateUntil([&] { return currentTime() > before + 0.5; }, 20s)) << "playback went on";
  // A target off the media hosts is refused, and the page hears so.
  page(
      "window.refused = null; window.tessaryMediaFetch('/videoplayback?id=clip&host=example.com', 0, 9)"
      ".catch((e) => { window.refused = e.message; })");
  EXPECT_TRUE(iterateUntil([&] { return page("window.refused") == "invalid request"; }, 10s)) << page("window.refused");
  EXPECT_EQ(world->relayHost().requests().size(), asked + 2);

  // The page's own requests: a ranged one of a stream address comes back from the relay as the
  // browser's own would; one the relay declines goes to the server after all; an aborted one
  // ends with "abort" and nothing more.
  page(
      "window.asked = (target, range, then) => { const x = new XMLHttpRequest(); x.open('GET', target);"
      "  x.setRequestHeader('Range', range); x.responseType = 'arraybuffer'; x.onloadend = (e) => then(x, e);"
      "  x.send(); return x; };"
      "window.answers = [];"
      "asked('/videoplayback?id=clip&itag=18&host=r1---sn-fake1.googlevideo.com', 'bytes=10-19', (x, e) =>"
      "  answers.push(['relayed', x.status, x.response.byteLength, x.getResponseHeader('Content-Range'), "
      "x.readyState]));"
      "asked('/videoplayback?id=clip&itag=18&host=example.com', 'bytes=0-9', (x) => answers.push(['declined', "
      "x.status]));"
      "asked('/videoplayback?id=clip&itag=18&host=r1---sn-fake1.googlevideo.com', 'bytes=0-4000000',"
      "  (x, e) => answers.push(['aborted', e.type, x.readyState, x.status])).abort();");
  ASSERT_TRUE(iterateUntil([&] { return page("window.answers.length") == "3"; }, 30s))
      << page("JSON.stringify(answers)");
  const std::string answers = page("JSON.stringify(answers.sort())");
  EXPECT_NE(answers.find(R"(["aborted","loadend",4,0])"), std::string::npos) << answers;
  EXPECT_NE(answers.find(R"(["relayed",206,10,"bytes 10-19/)"), std::string::npos) << answers;
  EXPECT_NE(answers.find(R"(,4])"), std::string::npos) << answers;
  EXPECT_EQ(answers.find(R"(["declined",0])"), std::string::npos) << "the server answered it: " << answers;
}

// Picture in picture starts from the skin's button and from what the window's key runs: each
// hands the model the page's playback state.
TEST_F(PlayerInWebKit, PictureInPictureStartsFromTheButtonAndTheKey) {
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  std::vector<WebPlaybackState> requests;
  sigc::connection requested =
      model.pictureInPictureRequested.connect([&](const WebPlaybackState& state) { requests.push_back(state); });
  page("document.querySelector('video').playbackRate = 1.5");
  page("document.querySelector('.tessary-picture-in-picture').click()");
  ASSERT_TRUE(iterateUntil([&] { return requests.size() == 1; }, 10s));
  EXPECT_GT(requests[0].currentTime, 0.5);
  EXPECT_TRUE(requests[0].shouldPlay);
  EXPECT_DOUBLE_EQ(requests[0].playbackRate, 1.5);
  EXPECT_EQ(page("document.querySelector('.tessary-picture-in-picture').title"), L10n::t("画中画"));
  // That window closed: the application hands the page back its state.
  page(PictureInPicture::finishScript({requests[0].currentTime, true, false, 1, 1.5}, "") + "; 'ok'");
  page("document.querySelector('video').pause()");
  // The window's P key: the main window runs this in the shown video's player.
  model.player().evaluate("window.tessaryRequestPictureInPicture?.()");
  ASSERT_TRUE(iterateUntil([&] { return requests.size() == 2; }, 10s));
  EXPECT_FALSE(requests[1].shouldPlay);
  EXPECT_GE(requests[1].currentTime, requests[0].currentTime);
  requested.disconnect();
}

// The window opened from the skin's button plays on where the page stood; closed, it hands the
// page its place: the page plays on from where the window was, or stands there paused when the
// window was paused.
TEST_F(PlayerInWebKit, ClosingPictureInPictureLeavesThePageWhereTheWindowWas) {
  setLanguage(AppLanguage::zhHans);
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  PictureInPicture& pip = pictureInPicture();
  NimbrelTest::XDisplay display;
  const auto paused = [&] { return page("document.querySelector('video').paused"); };
  for (const bool pauseInTheWindow : {false, true}) {
    SCOPED_TRACE(pauseInTheWindow ? "paused in the window" : "playing");
    const double opened = currentTime();
    page("document.querySelector('.tessary-picture-in-picture').click()");
    ASSERT_TRUE(iterateUntil([&] { return pip.started(); }, 60s)) << "the window did not start";
    EXPECT_TRUE(iterateUntil([&] { return paused() == "true"; }, 10s)) << "the page plays beside the window";
    const auto window = pictureInPictureWindow();
    ASSERT_TRUE(window);
    // The window plays on, seconds past where the page stood.
    ASSERT_TRUE(iterateUntil([&] { return pip.player()->position() > opened + 2; }, 60s))
        << pip.player()->position() << " from " << opened;
    if (pauseInTheWindow) {
      ASSERT_EQ(std::system(("xdotool mousemove --window " + std::to_string(window->id) + " 240 135 click 1").c_str()),
                0);
      ASSERT_TRUE(iterateUntil([&] { return !pip.player()->playing(); }, 10s));
      // The window's wish follows a pause held for three of its samples.
      const auto until = std::chrono::steady_clock::now() + 800ms;
      iterateUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    screenshot(pauseInTheWindow ? "picture-in-picture-paused" : "picture-in-picture-playing");
    const double left = pip.player()->position();
    display.requestClose(*window);
    ASSERT_TRUE(iterateUntil([&] { return !pip.running(); }, 20s));
    if (pauseInTheWindow) {
      EXPECT_TRUE(iterateUntil([&] { return std::abs(currentTime() - left) < 0.5; }, 20s))
          << currentTime() << ", the window left it at " << left;
      EXPECT_EQ(paused(), "true");
      // And it stays there.
      const auto until = std::chrono::steady_clock::now() + 1500ms;
      iterateUntil([&] { return std::chrono::steady_clock::now() >= until; });
      EXPECT_NEAR(currentTime(), left, 0.5);
    } else {
      EXPECT_TRUE(iterateUntil([&] { return paused() == "false" && currentTime() >= left - 0.5; }, 20s))
          << currentTime() << (paused() == "true" ? " paused" : " playing") << ", the window left it at " << left;
      const double after = currentTime();
      EXPECT_LT(after, left + 5);
      EXPECT_TRUE(iterateUntil([&] { return currentTime() > after + 0.5; }, 60s)) << "stands at " << after;
    }
    screenshot(pauseInTheWindow ? "picture-in-picture-closed-paused" : "picture-in-picture-closed-playing");
    // The next round starts from a playing page.
    page("document.querySelector('video').play(); 'ok'");
    ASSERT_TRUE(iterateUntil([&] { return paused() == "false"; }, 10s));
  }
}

// Picture in picture asked for at the end of the video starts from its beginning, as the page's
// player would if played there (GStreamer has no segment at the very end).
TEST_F(PlayerInWebKit, PictureInPictureAtTheEndStartsFromTheBeginning) {
  setLanguage(AppLanguage::zhHans);
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  page("const v = document.querySelector('video'); v.currentTime = v.duration - 0.3; v.play(); 'ok'");
  ASSERT_TRUE(iterateUntil([&] { return page("document.querySelector('video').ended") == "true"; }, 60s))
      << currentTime();
  PictureInPicture& pip = pictureInPicture();
  page("document.querySelector('.tessary-picture-in-picture').click()");
  ASSERT_TRUE(iterateUntil([&] { return pip.started(); }, 60s)) << "the window did not start";
  EXPECT_TRUE(iterateUntil([&] { return pip.player()->position() < 5; }, 10s)) << pip.player()->position();
  NimbrelTest::XDisplay display;
  const auto window = pictureInPictureWindow();
  ASSERT_TRUE(window);
  // The window stands paused (the page had ended) and still shows its first picture: the clip's
  // yellow bar crosses a band through its middle, where an empty window is grey.
  const auto band = [&]() -> std::optional<NimbrelTest::WindowGeometry> {
    auto shown = display.refresh(*window);
    if (shown) *shown = {shown->id, shown->x, shown->y + shown->height / 2 - 2, shown->width, 4};
    return shown;
  };
  EXPECT_TRUE(iterateUntil(
      [&] {
        const auto shown = band();
        return shown && display.pixelsNear(*shown, {255, 255, 0}, 40) > 100;
      },
      30s))
      << "the window shows no picture";
  screenshot("picture-in-picture-from-the-end");
  display.requestClose(*window);
  ASSERT_TRUE(iterateUntil([&] { return !pip.running(); }, 20s));
  EXPECT_TRUE(iterateUntil([&] { return currentTime() < 5; }, 20s)) << currentTime();
}

// The key asked again while the window is opening or open closes it; and a page that is still
// preparing the playback it was asked for hands the window the wish to play, not its pause.
TEST_F(PlayerInWebKit, PictureInPictureKeyTogglesAndAPreparingPageAsksTheWindowToPlay) {
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  std::vector<WebPlaybackState> requests;
  int stops = 0;
  sigc::connection requested =
      model.pictureInPictureRequested.connect([&](const WebPlaybackState& state) { requests.push_back(state); });
  sigc::connection stopped = model.pictureInPictureStopRequested.connect([&] { ++stops; });
  // Loading again: paused, not yet playing, and meaning to.
  page("const v = document.querySelector('video'); v.load(); window.tessaryRequestPictureInPicture(); 'ok'");
  ASSERT_TRUE(iterateUntil([&] { return requests.size() == 1; }, 10s));
  EXPECT_TRUE(requests[0].shouldPlay);
  // The window is still opening: the key closes it instead of asking again.
  model.player().evaluate("window.tessaryRequestPictureInPicture?.()");
  ASSERT_TRUE(iterateUntil([&] { return stops == 1; }, 10s));
  // The window opened, then the key closes it.
  page("window.tessarySetPictureInPictureState('active'); window.tessaryRequestPictureInPicture(); 'ok'");
  ASSERT_TRUE(iterateUntil([&] { return stops == 2; }, 10s));
  EXPECT_EQ(page("document.querySelector('video').paused"), "true");
  // Closed paused, with the application's word on why: the page shows it, and the next key
  // opens a window that starts paused.
  const std::string why = L10n::t("当前视频没有可用于画中画的兼容播放源。");
  page(PictureInPicture::finishScript({1, false, false, 1, 1}, why) + "; 'ok'");
  EXPECT_EQ(page("document.querySelector('.tessary-message').textContent"), why);
  EXPECT_EQ(page("getComputedStyle(document.querySelector('.tessary-message')).display"), "block");
  model.player().evaluate("window.tessaryRequestPictureInPicture?.()");
  ASSERT_TRUE(iterateUntil([&] { return requests.size() == 2; }, 10s));
  EXPECT_FALSE(requests[1].shouldPlay);
  EXPECT_EQ(stops, 2);
  requested.disconnect();
  stopped.disconnect();
}

// A media host the relay cannot reach: the page's request fails in the relay with a network
// failure, goes through the server's playback proxy instead, and its bytes arrive.
TEST_F(PlayerInWebKit, ARelayNetworkFailureGoesThroughTheServer) {
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  const std::size_t relayed = world->relayHost().requests().size();
  auto proxied = [] {
    std::size_t count = 0;
    for (const TestSupport::FakeMedia::Request& request : world->mediaHost().requests())
      count += request.host == NimbrelTest::PlayerWorld::kUnreachableHost;
    return count;
  };
  const std::size_t proxiedBefore = proxied();
  page(std::string("window.answer = null; const x = new XMLHttpRequest(); x.open('GET', "
                   "'/videoplayback?id=clip&itag=18&host=") +
       NimbrelTest::PlayerWorld::kUnreachableHost +
       "'); x.setRequestHeader('Range', 'bytes=100-163'); x.responseType = 'arraybuffer';"
       "window.ends = 0; x.onloadend = () => { window.ends += 1; window.answer = [x.status, x.response ? "
       "x.response.byteLength : -1]; }; x.send(); 'ok'");
  ASSERT_TRUE(iterateUntil([&] { return page("JSON.stringify(window.answer)") != "null"; }, 60s));
  EXPECT_EQ(page("JSON.stringify(window.answer)"), "[206,64]");
  EXPECT_EQ(page("window.ends"), "1") << "one answer, and no second try through the relay";
  EXPECT_EQ(world->relayHost().requests().size(), relayed) << "the relay's host was never reached";
  EXPECT_GT(proxied(), proxiedBefore) << "the server's playback proxy fetched it";
}

// The embed page's own player (video.js) plays the server's DASH manifest: its requests for the
// index, the initialisation and the segments of both streams go through the media relay, none
// through the server's playback proxy, and playback goes on, also after a seek.
TEST_F(PlayerInWebKit, DashSegmentsPassThroughTheRelayAndPlaybackGoesOn) {
  using World = NimbrelTest::PlayerWorld;
  // Requests for the DASH files that reached the media host through the server's proxy.
  auto proxied = [] {
    std::size_t count = 0;
    for (const TestSupport::FakeMedia::Request& request : world->mediaHost().requests()) {
      const std::optional<std::string> id = request.query("id");
      count += id == World::kDashPicture || id == World::kDashSound;
    }
    return count;
  };
  // Ranged requests for a DASH file that reached the relay's host.
  auto relayed = [](const std::string& name) {
    std::size_t count = 0;
    for (const NimbrelTest::LoopbackServer::Request& request : world->relayHost().requests())
      count += ("&" + request.query + "&").find("&id=" + name + "&") != std::string::npos && request.header("Range");
    return count;
  };
  const std::size_t proxiedBefore = proxied();
  VideoDetailModel& model = open(World::kDashID, "quality=dash");
  expectPlaying(model);
  EXPECT_EQ(page("window.player && window.player.currentType()"), "application/dash+xml");
  EXPECT_EQ(page("document.querySelector('video').src.startsWith('blob:')"), "true") << "media source extensions";
  const std::size_t pictures = relayed(World::kDashPicture);
  EXPECT_GE(pictures, 3u) << "index, initialisation and at least one segment";
  EXPECT_GE(relayed(World::kDashSound), 3u);
  EXPECT_EQ(proxied(), proxiedBefore) << "no segment through the server's proxy";
  EXPECT_TRUE(iterateUntil([&] { return watchedSeconds(World::kDashID) >= 2; }, 60s))
      << watchedSeconds(World::kDashID) << " s watched, the time at " << currentTime();

  // Further on, where nothing is buffered yet: new segments through the relay, and on it goes.
  model.seekPlayback(15.0, true);
  EXPECT_TRUE(iterateUntil([&] { return currentTime() >= 15 && currentTime() < 19; }, 60s)) << currentTime();
  const double after = currentTime();
  EXPECT_TRUE(iterateUntil([&] { return currentTime() > after + 0.5; }, 60s)) << "stands at " << after;
  EXPECT_GT(relayed(World::kDashPicture), pictures);
  EXPECT_EQ(proxied(), proxiedBefore);
  EXPECT_FALSE(model.playerError()) << *model.playerError();
  screenshot("dash");
}

TEST_F(PlayerInWebKit, MessagesWithoutTheViewsTokenAreIgnored) {
  VideoDetailModel& model = open(videoID);
  expectPlaying(model);
  // Paused, so that on a slow machine the clip cannot reach its own end while the test waits.
  page("document.querySelector('video').pause()");
  // The page's own scripts (or a frame's) post without the token, or with a guessed one.
  page("window.webkit.messageHandlers.detailPlayback.postMessage('ended')");
  page("window.webkit.messageHandlers.detailPlayback.postMessage({ token: '', body: 'theater' })");
  page("window.webkit.messageHandlers.detailPlayback.postMessage({ token: 'x'.repeat(32), body: 'theater' })");
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  iterateUntil([&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_FALSE(model.playbackEnded());
  EXPECT_FALSE(model.playerTheaterMode());
  // The skin's own theater button still reaches the model.
  page("document.querySelector('.tessary-theater').click()");
  EXPECT_TRUE(iterateUntil([&] { return model.playerTheaterMode(); }, 10s));
}

TEST_F(PlayerInWebKit, ABrokenSourceEndsInTheMediaErrorMessage) {
  VideoDetailModel& model = open(kBrokenID);
  // The first attempt and two retries, one and two seconds apart.
  ASSERT_TRUE(iterateUntil([&] { return model.playerError().has_value(); }, 120s));
  EXPECT_EQ(*model.playerError(), L10n::t("播放器连接失败，请重试。"));
  EXPECT_FALSE(model.playerLoading());
  EXPECT_FALSE(model.played());
  screenshot("broken-source");
}

// A stream that fails, as bytes that are no media (the media element's error) or as sources
// that all fail (the page's player's error, the element's none): the failure is the
// application's to tell, in its player's status, once its retries are spent; the page's own
// failure display (which sends the user to another instance of the web server) does not show.
TEST_F(PlayerInWebKit, AFailedStreamEndsInTheApplicationsFailureNotThePages) {
  setLanguage(AppLanguage::english);
  const std::string pageFailure =
      "(() => { const d = document.querySelector('.vjs-error-display');"
      " return !!d && getComputedStyle(d).display !== 'none' && d.getClientRects().length > 0; })()";
  for (const char* id : {kBrokenID, NimbrelTest::PlayerWorld::kGoneMediaID}) {
    SCOPED_TRACE(id);
    const auto started = std::chrono::steady_clock::now();
    VideoDetailModel& model = open(id);
    ASSERT_TRUE(iterateUntil([&] { return model.playerError().has_value(); }, 150s));
    EXPECT_EQ(*model.playerError(), L10n::t("播放器连接失败，请重试。"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "the failure waited for the start's limit";
    EXPECT_FALSE(model.played());
    EXPECT_EQ(page(pageFailure), "false");
    EXPECT_EQ(page("document.body.innerText.includes('another instance')"), "false");
    screenshot(std::string("failed-stream-") + id);
    TearDown();
  }
}

// A page that loads while the server answers 404 for the video's manifest and streams: the
// player stops spinning and offers its retry (the detail page's retry panel) at the start's
// limit, 90 s after its load began.
TEST_F(PlayerInWebKit, MediaThatNeverArrivesEndsInTheRetryWithinTheStartLimit) {
  const auto started = std::chrono::steady_clock::now();
  VideoDetailModel& model = open(NimbrelTest::PlayerWorld::kMissingMediaID, "quality=dash");
  ASSERT_TRUE(iterateUntil([&] { return model.playerError().has_value(); }, 150s))
      << "still " << (model.playerLoading() ? "loading" : "waiting for media") << " after 150 s";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 120s) << *model.playerError();
  EXPECT_EQ(*model.playerError(), L10n::t("播放器暂时未就绪，请稍后重试。"));
  EXPECT_FALSE(model.playerLoading());
  EXPECT_FALSE(model.played());
  screenshot("media-never-arrives");
}

}  // namespace

namespace {

TEST_F(PlayerInWebKit, ThePoolHandsOutItsSpareAndReplacesItAfterTheCurrentWork) {
  PlayerWebViewPool& pool = PlayerWebViewPool::shared();
  pool.prewarm();
  ASSERT_TRUE(pool.hasSpare());
  const int built = pool.built();
  open(videoID);
  EXPECT_FALSE(pool.hasSpare()) << "the first page took the spare";
  EXPECT_EQ(pool.built(), built) << "and built nothing";
  // A second player asked for before the new spare exists is built on the spot.
  PlayerWebViewPool::Acquired second = pool.acquire();
  EXPECT_EQ(pool.built(), built + 1);
  EXPECT_FALSE(pool.hasSpare());
  // Once the current work is done, one new spare.
  EXPECT_TRUE(iterateUntil([&] { return pool.hasSpare(); }, 10s));
  EXPECT_EQ(pool.built(), built + 2);
  g_object_unref(second.view);
  expectPlaying(*model_);
}

}  // namespace

namespace {

// The page host's web view on a page of the server: a link to another host goes to the user's
// browser (the opener is the test's) and the page stays; a script that sends the page to
// another host is refused and opens nothing.
TEST_F(PlayerInWebKit, PageHostOpensOtherHostsLinksOutsideAndRefusesScriptedNavigation) {
  Views::PageHostWebView view;
  std::vector<std::string> opened;
  BrowserModel::Services services{history_, {}, {}, {}, {}};
  services.rules.isVideo = [](const Platform::Url& url) { return VideoRoute::from(url).has_value(); };
  services.rules.isNativePage = [](const Platform::Url& url) { return url.path() == "/search"; };
  services.makeDetail = [](const VideoRoute&, const std::function<void(const Platform::Url&)>&) {
    return std::unique_ptr<VideoDetailModel>();
  };
  services.openExternally = [&](const std::string& url) { opened.push_back(url); };
  BrowserModel host(view, std::move(services));
  view.attach(host);
  gtk_window_set_child(GTK_WINDOW(playerWindow), view.widget());
  auto* web = WEBKIT_WEB_VIEW(view.webView());
  const std::string page = pavonaAddress() + "/preferences";
  host.load(*Platform::Url::parse(page), BrowserPageDirection::new_());
  ASSERT_TRUE(iterateUntil(
      [&] {
        return host.location() == page && !host.pendingWebPageURL() &&
               NimbrelTest::evaluateIn(web, "document.readyState") == "complete";
      },
      30s))
      << host.location() << " " << host.errorMessage().value_or("");
  EXPECT_EQ(host.pageChange().url, page);
  EXPECT_EQ(NimbrelTest::evaluateIn(web, "document.getElementById('tessary-lumet-theme') !== null"), "true");

  NimbrelTest::evaluateIn(web,
                          "const a = document.createElement('a'); a.href = 'https://example.com/elsewhere';"
                          "a.textContent = 'elsewhere'; document.body.appendChild(a); a.click(); 'clicked'");
  ASSERT_TRUE(iterateUntil([&] { return !opened.empty(); }, 10s));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/elsewhere"});

  const std::int64_t changes = host.pageChange().sequence;
  NimbrelTest::evaluateIn(web, "location.href = 'https://example.org/scripted'; 'sent'");
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  iterateUntil([&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_EQ(opened.size(), 1u) << "nothing opened for a script";
  EXPECT_EQ(host.location(), page) << "the page stayed";
  EXPECT_EQ(host.pageChange().sequence, changes);
  gtk_window_set_child(GTK_WINDOW(playerWindow), nullptr);
}

}  // namespace

namespace {

// The page host's web view when nothing answers on the application's web port: a failed load shows the page host's own
// message over the page, in the application's words, and WebKit's error page is not loaded.
class PageHostWithoutServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    gtk_init();
    Views::Theme::shared();
  }

  // The widget under `root` that carries `cssClass`, depth first.
  static GtkWidget* find(GtkWidget* root, const char* cssClass) {
    if (gtk_widget_has_css_class(root, cssClass)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
      if (GtkWidget* found = find(child, cssClass)) return found;
    return nullptr;
  }
};

TEST_F(PageHostWithoutServer, FailedLoadShowsTheApplicationsOwnMessage) {
  setPavonaPort(NimbrelTest::freeLoopbackPort());
  const Platform::Url feed = *Platform::Url::parse(pavonaAddress() + "/feed/popular");
  NimbrelTest::TempFolder folder{"nimbrel-page-host"};
  Platform::UserDefaults defaults(folder / "defaults.json");
  WatchHistory history(defaults);
  Views::PageHostWebView view;
  BrowserModel::Services services{history, {}, {}, {}, {}};
  services.makeDetail = [](const VideoRoute&, const std::function<void(const Platform::Url&)>&) {
    return std::unique_ptr<VideoDetailModel>();
  };
  services.openExternally = [](const std::string&) {};
  BrowserModel host(view, std::move(services));
  view.attach(host);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 600);
  gtk_window_set_child(GTK_WINDOW(window), view.widget());
  gtk_window_present(GTK_WINDOW(window));

  GtkWidget* box = find(view.widget(), "page-error-box");
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(box));
  host.load(feed, BrowserPageDirection::new_());
  ASSERT_TRUE(iterateUntil([&] { return host.errorMessage().has_value(); }, 60s));
  EXPECT_EQ(host.pendingWebPageURL(), std::nullopt);
  EXPECT_TRUE(gtk_widget_get_visible(box));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(find(box, "page-error-title"))), L10n::t("页面暂时无法加载").c_str());
  // WebKit words the failure in English; the page says it in the interface's own words.
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(find(box, "page-error-message"))),
            L10n::t("页面未能打开，请检查网络连接后重试。"));
  EXPECT_FALSE(host.errorMessage()->empty());
  // WebKit's own error page, which would carry the error's text, was never loaded.
  auto* web = WEBKIT_WEB_VIEW(view.webView());
  std::string quoted = "'";
  for (char c : *host.errorMessage()) {
    if (c == '\\' || c == '\'') quoted += '\\';
    if (c != '\n') quoted += c;
  }
  quoted += "'";
  EXPECT_EQ(NimbrelTest::evaluateIn(web, "document.documentElement.innerHTML.includes(" + quoted + ")"), "false");
  const auto screenshot = [](const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + 600ms;
    iterateUntil([&] { return std::chrono::steady_clock::now() >= until; });
    NimbrelTest::XDisplay display;
    display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / ("page-host-failed-load-" + name + ".png"));
  };
  screenshot("light");
  // Home hides the message.
  host.loadHome(BrowserPageDirection::new_());
  EXPECT_FALSE(gtk_widget_get_visible(box));

  // In English and the dark appearance, the next failure says so in English.
  Platform::UserDefaults::standard().set("appLanguage", "english");
  Platform::UserDefaults::standard().set("appAppearance", "dark");
  Views::Theme::shared().applyStoredAppearance();
  host.load(feed, BrowserPageDirection::new_());
  ASSERT_TRUE(iterateUntil([&] { return host.errorMessage().has_value(); }, 60s));
  EXPECT_TRUE(gtk_widget_get_visible(box));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(find(box, "page-error-title"))), "Page Unavailable");
  screenshot("dark");
  Platform::UserDefaults::standard().remove("appLanguage");
  Platform::UserDefaults::standard().remove("appAppearance");
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
