// The application as a user meets it, under Xvfb on a session bus of its own, with the real
// supervisor, PostgreSQL and web server: its window, chrome and languages, the menu commands'
// keys, the quit paths and a clicked notification.
#include "tests/app/views/app_run.hpp"
#include "tests/app/views/x_display.hpp"

#include "app/platform/user_defaults.hpp"
#include "tests/app/supervisor/supervisor_run.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using NimbrelTest::AppRun;
using NimbrelTest::artefacts;
using NimbrelTest::kReadyLimit;
using NimbrelTest::occurrences;
using NimbrelTest::XDisplay;

namespace {

// Every process below `pid`, its children's children included.
std::set<pid_t> descendantsOf(pid_t pid) {
  std::set<pid_t> all;
  std::vector<pid_t> open{pid};
  while (!open.empty()) {
    const pid_t next = open.back();
    open.pop_back();
    for (const pid_t child : NimbrelTest::childrenOf(next))
      if (all.insert(child).second) open.push_back(child);
  }
  return all;
}

class Shell : public ::testing::Test {
 protected:
  NimbrelTest::TempFolder home_{"nimbrel-shell"};
  XDisplay display_;
};

struct Look {
  std::string name;
  std::string language;
  std::string appearance;
  int chromeGrey;
  std::string settingsTitle;
  // The desktop's language (LANGUAGE); "" for the window tests' own.
  std::string desktop;
};

void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class WindowLook : public Shell, public ::testing::WithParamInterface<Look> {};

TEST_P(WindowLook, ShowsTheWindowInTheAppearancesChromeAndReachesReady) {
  AppRun::Environment desktop;
  if (!GetParam().desktop.empty()) desktop.emplace_back("LANGUAGE", GetParam().desktop);
  AppRun app(home_.path(), GetParam().language, GetParam().appearance, 0, 0, desktop);
  ASSERT_TRUE(app.waitFor("first-frame 1280x800\n")) << app.output();
  ASSERT_TRUE(app.waitFor("state ready\n", kReadyLimit)) << app.diagnosis();
  const NimbrelTest::WindowGeometry window = app.mainWindow(display_);
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 800);
  // The header bar, right of the middle where nothing is drawn on it.
  const NimbrelTest::Pixel chrome = display_.pixelAt(window.x + window.width / 2, window.y + 12);
  EXPECT_NEAR(chrome.red, GetParam().chromeGrey, 2);
  EXPECT_NEAR(chrome.green, GetParam().chromeGrey, 2);
  EXPECT_NEAR(chrome.blue, GetParam().chromeGrey, 2);

  // The settings window (Ctrl+,) in the same look.
  display_.typeKey(window, XK_comma, true, false);
  ASSERT_TRUE(app.waitFor("settings-frame\n")) << app.output();
  std::optional<NimbrelTest::WindowGeometry> settings;
  for (int i = 0; i < 200 && !(settings = display_.windowOf(app.pid(), GetParam().settingsTitle)); ++i)
    app.child().wait_for_output("\x01never\x01", 50ms);
  ASSERT_TRUE(settings) << app.output();
  // Its content is 760 × 520, as the main window's at its smallest; the frame and the header
  // bar come around it.
  EXPECT_GE(settings->width, 760);
  EXPECT_LE(settings->width, 780);
  EXPECT_GE(settings->height, 520);
  EXPECT_LE(settings->height, 590);
  display_.screenshot(artefacts() / ("settings-" + GetParam().name + ".png"));

  // Closed again, the settings window leaves the main window, drawn since the services became
  // ready, in view.
  display_.requestClose(*settings);
  for (int i = 0; i < 200 && display_.windowOf(app.pid(), GetParam().settingsTitle); ++i)
    app.child().wait_for_output("\x01never\x01", 50ms);
  EXPECT_FALSE(display_.windowOf(app.pid(), GetParam().settingsTitle));
  display_.screenshot(artefacts() / ("main-" + GetParam().name + ".png"));

  display_.requestClose(window);
  EXPECT_EQ(app.child().wait(60s), 0) << app.output();
}

INSTANTIATE_TEST_SUITE_P(Looks, WindowLook,
                         // Nothing stored: Simplified Chinese, whatever the desktop's language.
                         ::testing::Values(Look{"zhHans-light", "", "light", 245, "设置", "en_US.UTF-8:en"},
                                           Look{"zhHans-dark", "zhHans", "dark", 30, "设置", ""},
                                           Look{"english-light", "english", "light", 245, "Settings", ""},
                                           Look{"english-dark", "english", "dark", 30, "Settings", ""},
                                           Look{"japanese-light", "japanese", "", 245, "設定", ""},
                                           Look{"japanese-dark", "japanese", "dark", 30, "設定", ""}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The menu's commands are the main window's own actions on the menu's keys: each key runs its
// action once, and the action does its work. Ctrl+L and Shift+Ctrl+H are keys of the menu alone,
// so they reach the window only as its actions' keys.
TEST_F(Shell, EachCommandKeyRunsItsWindowActionOnce) {
  const std::string folder = "6F1C2D3E-4A5B-4C6D-8E7F-000000000001";
  fs::create_directories(home_.path() / "root");
  std::ofstream(home_.path() / "root" / "favorites.json")
      << R"({"folders":[{"id":")" << folder << R"(","name":"Music","videos":[]}]})";
  AppRun app(home_.path(), "", "");
  ASSERT_TRUE(app.waitFor("first-frame")) << app.output();
  for (const char* command :
       {"command win.focus-search enabled <Control>l <Control>k <Control>f\n",
        "command win.new-folder enabled <Control>n\n", "command win.go-home enabled <Shift><Control>h\n",
        "command win.toggle-sidebar enabled <Control>b\n"})
    EXPECT_EQ(app.count(command), 1u) << command << app.output();
  const NimbrelTest::WindowGeometry window = app.mainWindow(display_);
  const auto type = [&](unsigned long keysym, bool shift, const std::string& line, std::size_t count) {
    display_.typeKey(window, keysym, true, shift);
    EXPECT_TRUE(app.waitForCount(line, count)) << line << "\n" << app.output();
  };

  type(XK_l, false, "action focus-search\n", 1);
  EXPECT_TRUE(app.waitFor("search-focused\n")) << app.output();
  type(XK_k, false, "action focus-search\n", 2);
  type(XK_f, false, "action focus-search\n", 3);
  // Ctrl+2 opens the first folder; Shift+Ctrl+H goes home from it.
  type(XK_2, false, "shown texts folder:", 1);
  const std::size_t homes = app.count("shown texts home:");
  type(XK_h, true, "shown texts home:", homes + 1);
  type(XK_b, false, "sidebar collapsed\n", 1);
  // Ctrl+H without Shift is no command; Ctrl+B afterwards shows the keys still arrive.
  display_.typeKey(window, XK_h, true, false);
  type(XK_b, false, "sidebar expanded\n", 1);
  // Ctrl+N last: the new-folder sheet it opens takes the keys after it.
  display_.typeKey(window, XK_n, true, false);
  std::optional<NimbrelTest::WindowGeometry> sheet;
  for (int i = 0; i < 200 && !(sheet = display_.windowOf(app.pid(), "新建收藏夹")); ++i)
    app.child().wait_for_output("\x01never\x01", 50ms);
  ASSERT_TRUE(sheet) << app.output();
  display_.requestClose(*sheet);
  const std::map<std::string, std::size_t> ran{{"action focus-search\n", 3},
                                               {"action go-home\n", 1},
                                               {"action toggle-sidebar\n", 2},
                                               {"action new-folder\n", 1},
                                               {"action open-folder\n", 1}};
  for (const auto& [line, count] : ran) EXPECT_EQ(app.count(line), count) << line << app.output();
  EXPECT_EQ(app.count("action "), 8u) << app.output();
  EXPECT_EQ(app.count("shown texts home:"), homes + 1) << app.output();
  EXPECT_EQ(app.count("notice "), 0u) << app.output();

  // The menu lists the commands with their keys, each enabled by the window's action.
  const std::string menu = "mousemove " + std::to_string(window.x + 1115) + " " + std::to_string(window.y + 26);
  EXPECT_EQ(std::system(("xdotool " + menu + " click 1 >/dev/null 2>&1").c_str()), 0);
  app.child().wait_for_output("\x01never\x01", 2s);
  display_.screenshot(artefacts() / "window-menu.png");
  display_.typeKey(window, XK_Escape, false, false);

  // A second start hands its command line over and ends; no second window appears.
  TestSupport::ChildProcess second(app.command({"--background"}), app.options());
  EXPECT_EQ(second.wait(30s), 0) << second.err();
  TestSupport::ChildProcess third(app.command({}), app.options());
  EXPECT_EQ(third.wait(30s), 0) << third.err();
  EXPECT_EQ(app.count("first-frame"), 1u);

  display_.requestClose(window);
  EXPECT_EQ(app.child().wait(60s), 0) << app.output();
}

TEST_F(Shell, TheWindowAsksForItsMinimumSize) {
  AppRun app(home_.path(), "", "");
  ASSERT_TRUE(app.waitFor("first-frame")) << app.output();
  const NimbrelTest::WindowGeometry window = app.mainWindow(display_);
  // The window manager keeps the window at least this large: the 760 × 520 content, with the
  // frame and the header bar around it.
  const auto minimum = display_.minimumSize(window);
  ASSERT_TRUE(minimum);
  EXPECT_GE(minimum->first, 760);
  EXPECT_LE(minimum->first, 780);
  EXPECT_GE(minimum->second, 520);
  EXPECT_LE(minimum->second, 600);
  app.child().signal(SIGTERM);
  EXPECT_EQ(app.child().wait(60s), 0) << app.output();
}

enum class Quit { sigterm, sigint, closeWindow, ctrlQ, ctrlW, ctrlQUnderATooltip };

class QuitPath : public Shell, public ::testing::WithParamInterface<Quit> {};

TEST_P(QuitPath, StopsEveryServiceAndLeavesNoChildProcess) {
  AppRun app(home_.path(), "", "");
  ASSERT_TRUE(app.waitFor("state ready\n", kReadyLimit)) << app.diagnosis();
  const std::set<pid_t> services = descendantsOf(app.pid());
  EXPECT_GE(services.size(), 3u);
  switch (GetParam()) {
    case Quit::sigterm: app.child().signal(SIGTERM); break;
    case Quit::sigint: app.child().signal(SIGINT); break;
    case Quit::closeWindow: display_.requestClose(app.mainWindow(display_)); break;
    case Quit::ctrlQ: display_.typeKey(app.mainWindow(display_), XK_q, true, false); break;
    case Quit::ctrlW: display_.typeKey(app.mainWindow(display_), XK_w, true, false); break;
    case Quit::ctrlQUnderATooltip: {
      // The pointer on the toolbar's Home button, which shows its tooltip at once.
      const NimbrelTest::WindowGeometry window = app.mainWindow(display_);
      const std::string home = std::to_string(window.x + 444) + " " + std::to_string(window.y + 26);
      EXPECT_EQ(std::system(("xdotool mousemove " + home + " >/dev/null 2>&1").c_str()), 0);
      ASSERT_TRUE(app.waitFor("tooltip 首页\n", 20s)) << app.output();
      display_.typeKey(window, XK_q, true, false);
      break;
    }
  }
  EXPECT_EQ(app.child().wait(60s), 0) << app.output();
  EXPECT_NE(app.output().find("quit\nstopped\n"), std::string::npos) << app.output();
  // Every widget lets go of its children before it goes.
  EXPECT_EQ(app.output().find("still has children left"), std::string::npos) << app.output();
  for (const pid_t pid : services) EXPECT_FALSE(NimbrelTest::isAlive(pid)) << "process " << pid;
}

INSTANTIATE_TEST_SUITE_P(Paths, QuitPath,
                         ::testing::Values(Quit::sigterm, Quit::sigint, Quit::closeWindow, Quit::ctrlQ, Quit::ctrlW,
                                           Quit::ctrlQUnderATooltip),
                         [](const auto& info) {
                           switch (info.param) {
                             case Quit::sigterm: return std::string("SIGTERM");
                             case Quit::sigint: return std::string("SIGINT");
                             case Quit::closeWindow: return std::string("CloseWindow");
                             case Quit::ctrlQ: return std::string("CtrlQ");
                             case Quit::ctrlW: return std::string("CtrlW");
                             case Quit::ctrlQUnderATooltip: return std::string("CtrlQUnderATooltip");
                           }
                           return std::string();
                         });

// The settings window belongs to the main window and Escape closes it; the menu's shortcuts
// window (from the menu and with Ctrl+?) and about dialog open over the main window in the
// interface language.
TEST_F(Shell, SettingsCloseWithEscapeAndTheHelpWindowsOpen) {
  AppRun app(home_.path(), "english", "");
  ASSERT_TRUE(app.waitFor("first-frame")) << app.output();
  const NimbrelTest::WindowGeometry window = app.mainWindow(display_);
  const auto waitForWindow = [&](const std::string& title) {
    std::optional<NimbrelTest::WindowGeometry> found;
    for (int i = 0; i < 200 && !(found = display_.windowOf(app.pid(), title)); ++i)
      app.child().wait_for_output("\x01never\x01", 50ms);
    return found;
  };
  const auto waitForNoWindow = [&](const std::string& title) {
    for (int i = 0; i < 200 && display_.windowOf(app.pid(), title); ++i)
      app.child().wait_for_output("\x01never\x01", 50ms);
    return !display_.windowOf(app.pid(), title);
  };

  display_.typeKey(window, XK_comma, true, false);
  const std::optional<NimbrelTest::WindowGeometry> settings = waitForWindow("Settings");
  ASSERT_TRUE(settings) << app.output();
  EXPECT_EQ(display_.transientFor(*settings), window.id);
  display_.typeKey(*settings, XK_Escape, false, false);
  EXPECT_TRUE(waitForNoWindow("Settings")) << app.output();

  // Ctrl+?, GNOME's key for the shortcuts window, opens it as the menu does.
  display_.typeKey(window, XK_slash, true, true);
  const std::optional<NimbrelTest::WindowGeometry> byKey = waitForWindow("Keyboard Shortcuts");
  ASSERT_TRUE(byKey) << app.output();
  EXPECT_EQ(display_.transientFor(*byKey), window.id);
  display_.requestClose(*byKey);
  EXPECT_TRUE(waitForNoWindow("Keyboard Shortcuts")) << app.output();

  const auto activate = [&](const std::string& action) {
    const auto [status, output] =
        NimbrelTest::runCapture({"gdbus", "call", "--session", "--dest", "app.orvel.Nimbrel", "--object-path",
                                 "/app/orvel/Nimbrel", "--method", "org.gtk.Actions.Activate", action, "[]", "{}"});
    EXPECT_EQ(status, 0) << output;
  };
  struct Help {
    const char* action;
    const char* title;
    const char* picture;
  };
  for (const Help& help : {Help{"shortcuts", "Keyboard Shortcuts", "shortcuts-window.png"},
                           Help{"about", "About Nimbrel", "about-dialog.png"}}) {
    activate(help.action);
    const std::optional<NimbrelTest::WindowGeometry> shown = waitForWindow(help.title);
    ASSERT_TRUE(shown) << help.title << "\n" << app.output();
    EXPECT_EQ(display_.transientFor(*shown), window.id) << help.title;
    // Drawn before the picture.
    EXPECT_TRUE(app.waitFor(std::string(help.action) + "-frame\n")) << help.title << "\n" << app.output();
    display_.screenshot(artefacts() / help.picture);
    if (help.action == std::string("about")) {
      // The application's red logo above its name.
      bool red = false;
      for (int y = shown->y; y < shown->y + shown->height / 2 && !red; y += 3)
        for (int x = shown->x + shown->width / 2 - 30; x <= shown->x + shown->width / 2 + 30 && !red; x += 3) {
          const NimbrelTest::Pixel p = display_.pixelAt(x, y);
          red = p.red > 180 && p.green < 90 && p.blue < 110;
        }
      EXPECT_TRUE(red) << "the about dialog shows no logo";
    }
    display_.requestClose(*shown);
    EXPECT_TRUE(waitForNoWindow(help.title)) << help.title;
  }

  display_.requestClose(window);
  EXPECT_EQ(app.child().wait(60s), 0) << app.output();
}

TEST_F(Shell, ANotificationClickWithAValidIdStoresItAndPostsOnce) {
  AppRun app(home_.path(), "", "");
  ASSERT_TRUE(app.waitFor("first-frame")) << app.output();
  // What the notification service's click does: the application's action with its target.
  auto click = [&](const std::string& id) {
    const auto [status, output] = NimbrelTest::runCapture(
        {"gdbus", "call", "--session", "--dest", "app.orvel.Nimbrel", "--object-path", "/app/orvel/Nimbrel", "--method",
         "org.gtk.Actions.Activate", "open-channel-update-video", "[<'" + id + "'>]", "{}"});
    EXPECT_EQ(status, 0) << output;
  };
  click("dQw4w9WgXc");
  click("dQw4w9WgXcQ");
  ASSERT_TRUE(app.waitForCount("notice Tessary.openChannelUpdateVideo\n", 1)) << app.output();
  click("not an id!!");
  // The invalid clicks posted nothing: a last valid one makes the count two, not more.
  click("abcdefghijk");
  ASSERT_TRUE(app.waitForCount("notice Tessary.openChannelUpdateVideo\n", 2)) << app.output();
  EXPECT_EQ(app.count("notice Tessary.openChannelUpdateVideo\n"), 2u);
  // The main window takes each stored id, opens its video (the last one waited for the local
  // services) and removes it from the settings.
  EXPECT_TRUE(app.waitFor("show page http://127.0.0.1:" + std::to_string(app.webPort()) + "/watch?v=abcdefghijk\n",
                          kReadyLimit))
      << app.output();
  Nimbrel::Platform::UserDefaults stored(home_ / "config" / "Nimbrel" / "defaults.json");
  EXPECT_EQ(stored.string("pendingChannelNotificationVideoID"), std::nullopt);
  app.child().signal(SIGTERM);
  EXPECT_EQ(app.child().wait(60s), 0) << app.output();
}

// The application's process below dbus-run-session (the bus daemon is its other child).
pid_t applicationBelow(pid_t session) {
  for (const pid_t child : NimbrelTest::childrenOf(session)) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "nimbrel") return child;
  }
  return -1;
}

// The web server's requests that name the video `id`, from its request log.
std::size_t requestsFor(const fs::path& home, const std::string& id) {
  std::ifstream log(home / "root" / "Logs" / "pavona.log");
  std::size_t count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find(" GET ") != std::string::npos && line.find(id) != std::string::npos) ++count;
  return count;
}

bool waitForRequestsFor(const fs::path& home, const std::string& id, AppRun& app) {
  const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
  while (requestsFor(home, id) == 0 && std::chrono::steady_clock::now() < deadline) app.waitFor("\x01never\x01", 200ms);
  return requestsFor(home, id) > 0;
}

// Two users of one computer, each with a data root, runtime folder and session bus of their own
// and neither naming ports: the first takes the application's ports; the second's start ends
// with the web port in use, it starts no service of its own, and its page never asks the
// first one's server. Runs alone: it takes the application's ports.
TEST_F(Shell, OnTheApplicationsPortsASecondUserIsToldThePortIsInUse) {
  if (const std::string taken = NimbrelTest::applicationPortsTaken(); !taken.empty()) GTEST_SKIP() << taken;
  const auto link = [](const std::string& id) {
    return "nimbrel://open?url=https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3D" + id;
  };
  const std::string firstVideo = "abcdefghijk", secondVideo = "bcdefghijkl";
  const fs::path first = home_.path() / "first";
  const fs::path second = home_.path() / "second";
  AppRun one(first, AppRun::AnotherUser{}, {link(firstVideo)});
  ASSERT_TRUE(one.waitFor("state ready\n", kReadyLimit)) << one.diagnosis();
  ASSERT_TRUE(waitForRequestsFor(first, firstVideo, one)) << one.output();
  EXPECT_NE(one.output().find("show page http://127.0.0.1:38473/watch?v=" + firstVideo + "\n"), std::string::npos)
      << one.output();

  AppRun two(second, AppRun::AnotherUser{}, {link(secondVideo)});
  ASSERT_TRUE(
      two.waitFor("state failed 本地端口 38473 已被其他进程占用。请关闭占用该端口的程序后重试。\n", kReadyLimit))
      << two.diagnosis();
  ASSERT_TRUE(two.waitFor("first-frame")) << two.output();
  // A moment for the window to draw the failure, for the picture.
  two.waitFor("\x01never\x01", 2s);
  display_.screenshot(artefacts() / "port-in-use.png");
  EXPECT_EQ(two.count("state ready\n"), 0u) << two.output();
  EXPECT_FALSE(fs::exists(second / "root" / "Postgres")) << "the second user's start made a database";
  EXPECT_EQ(requestsFor(first, secondVideo), 0u) << "the second user's page asked the first one's server";

  for (AppRun* app : {&two, &one}) {
    const pid_t application = applicationBelow(app->pid());
    ASSERT_GT(application, 0) << app->output();
    ::kill(application, SIGTERM);
    EXPECT_EQ(app->child().wait(60s), 0) << app->output();
  }
}

}  // namespace
