// The settings window as a user meets it, under Xvfb on a session bus of its own, with the real
// supervisor and server: it opens on its first category, a language change relabels it and the
// main window once and draws the native page on screen again in the new language, the
// appearance switch recolours the main window, "?" opens the keyboard-shortcuts sheet (not
// while a text field has the focus) and Escape or a press outside close it, a restart goes through stop, idle and start
// and the services come back; and every category in two languages and both appearances.
#include "tests/app/views/app_run.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "tests/app/supervisor/supervisor_run.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using NimbrelTest::AppRun;
using NimbrelTest::artefacts;
using NimbrelTest::kReadyLimit;
using NimbrelTest::WindowGeometry;
using NimbrelTest::XDisplay;

namespace {

// xdotool on the test's display; whether it succeeded.
bool xdo(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Where things stand in the content of the settings window (kSettingsContentHeight high, the
// header bar above it).
constexpr int kCategoryX = 100;
int categoryY(int index) { return 36 + index * 46; }
// General: the language menu and its items, the appearance segments, the shortcuts button.
constexpr int kLanguageX = 670, kLanguageY = 120, kLanguageItemHeight = 32;
constexpr int kAppearanceY = 194, kLightX = 583, kDarkX = 681;
constexpr int kShortcutsX = 690, kShortcutsY = 262;
// Local service: the restart button.
constexpr int kRestartX = 280, kRestartY = 262;

class SettingsGui : public ::testing::Test {
 protected:
  void start(const std::string& language = "", const std::string& appearance = "") {
    app_ = std::make_unique<AppRun>(home_.path(), language, appearance);
    ASSERT_TRUE(app_->waitFor("first-frame 1280x800\n")) << app_->output();
    main_ = app_->mainWindow(display_);
  }
  void ready() { ASSERT_TRUE(app_->waitFor("state ready\n", kReadyLimit)) << app_->diagnosis(); }

  std::optional<WindowGeometry> waitForWindow(const std::string& title, bool present = true) {
    std::optional<WindowGeometry> window;
    for (int i = 0; i < 400; ++i) {
      window = display_.windowOf(app_->pid(), title);
      if (window.has_value() == present) break;
      app_->child().wait_for_output("\x01never\x01", 50ms);
    }
    return window;
  }

  // Ctrl+, in the main window; the settings window once it has drawn.
  void openSettings(const std::string& title) {
    display_.typeKey(main_, XK_comma, true, false);
    ASSERT_TRUE(app_->waitFor("settings-frame\n")) << app_->output();
    const auto window = waitForWindow(title);
    ASSERT_TRUE(window) << app_->output();
    settings_ = *window;
    settle();
  }

  // A point of the settings window's content (below its header bar), where the window stands
  // now: found as soon as it was mapped, on a loaded machine it may have taken its final size
  // only later, which moves its content under a point worked out from the first size.
  void click(const WindowGeometry& window, int x, int y) {
    const WindowGeometry now = display_.refresh(window).value_or(window);
    xdo("mousemove " + std::to_string(now.x + x) + " " + std::to_string(now.y + header(now) + y));
    xdo("click 1");
  }
  int header(const WindowGeometry& window) const {
    return std::max(0, window.height - NimbrelTest::kSettingsContentHeight);
  }
  void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }
  void focus(const WindowGeometry& window) {
    xdo("windowfocus --sync " + std::to_string(window.id));
    settle(300ms);
  }
  void settle(std::chrono::milliseconds time = 1s) { app_->child().wait_for_output("\x01never\x01", time); }
  // Polls `done` until it holds or a generous deadline passes; whether it held.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      settle(100ms);
    }
    return true;
  }
  // Waits until the screen's pixel at (x, y) has a red part on the given side of `bound`.
  bool waitForRed(int x, int y, bool above, int bound) {
    return waitUntil([&] {
      const int red = display_.pixelAt(x, y).red;
      return above ? red > bound : red < bound;
    });
  }
  void shot(const std::string& name) {
    settle();
    display_.screenshot(artefacts() / ("settings-" + name + ".png"));
  }
  // Clicks a category until the window reports it: on a loaded machine a press can reach the
  // new window before it takes input, and choosing a category twice changes nothing. Then waits
  // until the section is drawn: a press before its layout finds no control to land on.
  void selectCategory(int index, const std::string& rawValue) {
    const std::string line = "settings category " + rawValue + "\n";
    const std::string drawn = "settings section drawn " + rawValue + "\n";
    const std::size_t before = app_->count(line), drawnBefore = app_->count(drawn);
    bool reported = false;
    for (int attempt = 0; attempt < 3 && !reported; ++attempt) {
      click(settings_, kCategoryX, categoryY(index));
      reported = app_->waitForCount(line, before + 1, 20s);
    }
    EXPECT_TRUE(reported) << app_->output();
    EXPECT_TRUE(app_->waitForCount(drawn, drawnBefore + 1, 20s)) << app_->output();
  }
  // Presses the appearance segment at `x` of the general category until the window has posted
  // `changes` appearance changes in all; whether it has. The segments take a press once the
  // category is drawn; on a loaded machine a press can still reach the new window before it
  // takes input, and choosing the same appearance twice changes nothing.
  bool chooseAppearance(int x, std::size_t changes) {
    const std::string notice = "notice Tessary.appAppearanceDidChange\n";
    if (!app_->waitFor("settings section drawn general\n", 20s)) return false;
    for (int attempt = 0; attempt < 3 && app_->count(notice) < changes; ++attempt) {
      click(settings_, x, kAppearanceY);
      app_->waitForCount(notice, changes, 20s);
    }
    return app_->count(notice) == changes;
  }
  void finish() {
    display_.requestClose(main_);
    EXPECT_EQ(app_->child().wait(60s), 0) << app_->output();
  }

  NimbrelTest::TempFolder home_{"nimbrel-settings"};
  XDisplay display_;
  std::unique_ptr<AppRun> app_;
  WindowGeometry main_;
  WindowGeometry settings_;
};

// The services' processes whose program is the web server, below the application.
std::size_t webServers(pid_t app) {
  std::size_t count = 0;
  std::vector<pid_t> open{app};
  std::set<pid_t> seen;
  while (!open.empty()) {
    const pid_t next = open.back();
    open.pop_back();
    for (const pid_t child : NimbrelTest::childrenOf(next)) {
      if (!seen.insert(child).second) continue;
      open.push_back(child);
      std::ifstream comm("/proc/" + std::to_string(child) + "/cmdline");
      std::string command;
      std::getline(comm, command, '\0');
      if (command.find("Nimbrel Server") != std::string::npos && NimbrelTest::isAlive(child)) ++count;
    }
  }
  return count;
}

TEST_F(SettingsGui, OpensOnItsFirstCategoryAndALanguageChangeRelabelsBothWindowsOnce) {
  start();
  openSettings("设置");
  EXPECT_EQ(app_->count("settings category general\n"), 1u) << app_->output();
  // Opening the window posts no language change.
  EXPECT_EQ(app_->count("notice Tessary.appLanguageDidChange\n"), 0u);
  selectCategory(2, "service");

  // The language menu of the general category: English is its third item.
  selectCategory(0, "general");
  click(settings_, kLanguageX, kLanguageY);
  shot("language-menu");
  click(settings_, kLanguageX - 30, kLanguageY + kLanguageItemHeight * 3);
  ASSERT_TRUE(app_->waitFor("settings texts english\n", 20s)) << app_->output();
  ASSERT_TRUE(app_->waitFor("main texts english\n", 20s)) << app_->output();
  ASSERT_TRUE(waitForWindow("Settings")) << app_->output();
  settle();
  EXPECT_EQ(app_->count("notice Tessary.appLanguageDidChange\n"), 1u) << app_->output();
  EXPECT_EQ(app_->count("settings texts english\n"), 1u) << app_->output();
  EXPECT_EQ(app_->count("main texts english\n"), 1u) << app_->output();
  // The window stayed on its category.
  EXPECT_EQ(app_->count("settings category general\n"), 2u) << app_->output();
  shot("language-changed");

  // A new settings window starts on the first category again.
  selectCategory(3, "version");
  // This build has no update feed: automatic updates show off and out of reach, whatever the
  // stored choice (which is left alone).
  EXPECT_TRUE(app_->waitFor("settings automatic updates off insensitive\n", 5s)) << app_->output();
  EXPECT_EQ(app_->count("settings automatic updates on"), 0u) << app_->output();
  shot("version-without-feed");
  display_.requestClose(settings_);
  ASSERT_FALSE(waitForWindow("Settings", false));
  settle();
  display_.typeKey(main_, XK_comma, true, false);
  ASSERT_TRUE(waitForWindow("Settings")) << app_->output();
  EXPECT_TRUE(app_->waitForCount("settings category general\n", 3)) << app_->output();
  finish();
  std::ifstream defaults(home_.path() / "config" / "Nimbrel" / "defaults.json");
  const std::string stored((std::istreambuf_iterator<char>(defaults)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored.find("updaterAutomaticallyChecks"), std::string::npos) << stored;
}

// The texts of the last line the native page traced once it had loaded or failed, split at
// " | "; empty when it has traced none.
std::vector<std::string> drawnNativeTexts(const std::string& output) {
  std::vector<std::string> texts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string_view phase : {"native texts loaded:", "native texts failed:"}) {
      if (!line.starts_with(phase)) continue;
      texts.clear();
      std::string_view rest = std::string_view(line).substr(phase.size());
      if (rest.starts_with(' ')) rest.remove_prefix(1);
      while (!rest.empty()) {
        const std::size_t at = rest.find(" | ");
        texts.emplace_back(rest.substr(0, at));
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 3);
      }
    }
  }
  return texts;
}

// Whether `text` holds a Chinese character (U+4E00 to U+9FFF).
bool chinese(const std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xE4 && lead <= 0xE9 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) return true;
  }
  return false;
}

TEST_F(SettingsGui, ALanguageChangeDrawsTheNativePageOnScreenAgainInTheNewLanguage) {
  start();
  ready();
  // A search page, opened from the search field.
  xdo("windowactivate --sync " + std::to_string(main_.id));
  key("ctrl+k");
  ASSERT_TRUE(app_->waitFor("search-focused\n", 20s)) << app_->output();
  xdo("type --delay 40 'lofi beats'");
  key("Return");
  ASSERT_TRUE(app_->waitFor("native page ", 20s)) << app_->output();
  const auto drawn = [this] { return app_->count("native texts loaded:") + app_->count("native texts failed:"); };
  const auto waitForDrawing = [&](std::size_t count) {
    for (int i = 0; i < 1200 && drawn() < count; ++i) app_->child().wait_for_output("\x01never\x01", 100ms);
    return drawn() >= count;
  };
  ASSERT_TRUE(waitForDrawing(1)) << app_->output();
  const std::vector<std::string> before = drawnNativeTexts(app_->child().out());
  ASSERT_FALSE(before.empty()) << app_->output();
  EXPECT_TRUE(chinese(before.front())) << before.front();
  const std::size_t drawnBefore = drawn();
  shot("native-page-before");

  openSettings("设置");
  click(settings_, kLanguageX, kLanguageY);
  shot("native-language-menu");
  click(settings_, kLanguageX - 30, kLanguageY + kLanguageItemHeight * 3);
  ASSERT_TRUE(app_->waitFor("main texts english\n", 20s)) << app_->output();
  // The page on screen is built again, loads and draws itself in English.
  ASSERT_TRUE(waitForDrawing(drawnBefore + 1)) << app_->output();
  const std::vector<std::string> after = drawnNativeTexts(app_->child().out());
  EXPECT_EQ(after.size(), before.size()) << app_->output();
  for (const std::string& text : after) EXPECT_FALSE(chinese(text)) << text;
  display_.requestClose(settings_);
  ASSERT_FALSE(waitForWindow("Settings", false));
  shot("native-page-after");
  finish();
}

TEST_F(SettingsGui, TheAppearanceSwitchRecoloursTheMainWindow) {
  start("", "light");
  openSettings("设置");
  // A point of the main window's canvas right of the settings window.
  const int x = main_.x + main_.width - 150, y = main_.y + main_.height - 100;
  const NimbrelTest::Pixel light = display_.pixelAt(x, y);
  EXPECT_GT(light.red, 200) << light.red;
  ASSERT_TRUE(chooseAppearance(kDarkX, 1)) << app_->output();
  EXPECT_TRUE(waitForRed(x, y, false, 60)) << display_.pixelAt(x, y).red;
  shot("appearance-dark");
  EXPECT_TRUE(chooseAppearance(kLightX, 2)) << app_->output();
  EXPECT_TRUE(waitForRed(x, y, true, 200)) << display_.pixelAt(x, y).red;
  finish();
}

TEST_F(SettingsGui, TheQuestionMarkOpensTheShortcutsSheetAndEscapeOrAPressOutsideClosesIt) {
  start();
  // In the main window: "?" opens the sheet, Escape closes it.
  focus(main_);
  key("question");
  ASSERT_TRUE(app_->waitForCount("shortcuts-sheet shown\n", 1)) << app_->output();
  const auto sheet = waitForWindow("键盘快捷键");
  ASSERT_TRUE(sheet) << app_->output();
  EXPECT_EQ(sheet->width, 520);
  EXPECT_EQ(sheet->height, 590);
  shot("sheet-over-main");
  // "?" inside the sheet does nothing; Escape closes it.
  key("question");
  settle();
  EXPECT_EQ(app_->count("shortcuts-sheet shown\n"), 1u);
  EXPECT_EQ(app_->count("shortcuts-sheet closed\n"), 0u);
  focus(*sheet);
  key("Escape");
  ASSERT_TRUE(app_->waitForCount("shortcuts-sheet closed\n", 1)) << app_->output();
  EXPECT_FALSE(waitForWindow("键盘快捷键", false));

  // Not while the search field has the focus: the "?" is typed into it.
  focus(main_);
  display_.typeKey(main_, XK_k, true, false);
  ASSERT_TRUE(app_->waitFor("search-focused\n", 10s)) << app_->output();
  key("question");
  settle();
  EXPECT_EQ(app_->count("shortcuts-sheet shown\n"), 1u) << app_->output();
  key("Escape");

  // In the settings window: "/" opens it, a press in the settings window beside the sheet
  // closes it and reaches nothing else.
  openSettings("设置");
  focus(settings_);
  key("slash");
  ASSERT_TRUE(app_->waitForCount("shortcuts-sheet shown\n", 2)) << app_->output();
  ASSERT_TRUE(waitForWindow("键盘快捷键"));
  const std::size_t categories = app_->count("settings category ");
  // Beside the sheet, on the version category's button.
  click(settings_, kCategoryX + 500, categoryY(3));
  ASSERT_TRUE(app_->waitForCount("shortcuts-sheet closed\n", 2)) << app_->output();
  settle();
  EXPECT_EQ(app_->count("settings category "), categories) << app_->output();
  // A press inside the sheet leaves it open; one in the main window closes it. This "?" is let go
  // only once the sheet has the focus, so the settings window never sees it released.
  focus(settings_);
  xdo("keydown --clearmodifiers question");
  ASSERT_TRUE(app_->waitForCount("shortcuts-sheet shown\n", 3)) << app_->output();
  const auto held = waitForWindow("键盘快捷键");
  ASSERT_TRUE(held);
  focus(*held);
  xdo("keyup --clearmodifiers question");
  click(settings_, 200, 200);
  settle();
  EXPECT_EQ(app_->count("shortcuts-sheet closed\n"), 2u) << app_->output();
  xdo("mousemove " + std::to_string(main_.x + main_.width - 200) + " " + std::to_string(main_.y + main_.height - 200));
  xdo("click 1");
  EXPECT_TRUE(app_->waitForCount("shortcuts-sheet closed\n", 3)) << app_->output();

  // The settings window closed while its sheet is open takes the sheet along.
  focus(settings_);
  key("question");
  ASSERT_TRUE(app_->waitForCount("shortcuts-sheet shown\n", 4)) << app_->output();
  display_.requestClose(settings_);
  EXPECT_FALSE(waitForWindow("设置", false));
  EXPECT_FALSE(waitForWindow("键盘快捷键", false));
  settle();
  finish();
}

TEST_F(SettingsGui, RestartGoesThroughStopIdleAndStartAndTheServicesComeBack) {
  start();
  ready();
  openSettings("设置");
  selectCategory(2, "service");
  shot("service-ready");
  EXPECT_EQ(webServers(app_->pid()), 1u);
  click(settings_, kRestartX, kRestartY);
  ASSERT_TRUE(app_->waitFor("settings restart\n", 20s)) << app_->output();
  ASSERT_TRUE(app_->waitForCount("state ready\n", 2, kReadyLimit)) << app_->diagnosis();
  const std::string out = app_->output();
  const std::size_t restart = out.find("settings restart\n");
  const std::size_t idle = out.find("state idle\n", restart);
  const std::size_t starting = out.find("state starting", restart);
  const std::size_t readyAgain = out.find("state ready\n", restart);
  EXPECT_LT(restart, idle) << out;
  EXPECT_LT(idle, starting) << out;
  EXPECT_LT(starting, readyAgain) << out;
  EXPECT_EQ(webServers(app_->pid()), 1u);

  // Two restarts in quick succession: the second replaces the first's start-up, and one web
  // server runs afterwards.
  click(settings_, kRestartX, kRestartY);
  ASSERT_TRUE(app_->waitForCount("state starting", 2 + 1)) << app_->output();
  click(settings_, kRestartX, kRestartY);
  ASSERT_TRUE(app_->waitForCount("settings restart\n", 3, 30s)) << app_->output();
  ASSERT_TRUE(app_->waitForCount("state ready\n", 3, kReadyLimit)) << app_->diagnosis();
  // The replaced start-up's server goes; afterwards no second one comes.
  EXPECT_TRUE(waitUntil([&] { return webServers(app_->pid()) == 1; })) << app_->output();
  settle(3s);
  EXPECT_EQ(webServers(app_->pid()), 1u) << app_->output();
  EXPECT_EQ(app_->count("state ready\n"), 3u) << app_->output();
  shot("service-restarted");
  finish();
}

TEST_F(SettingsGui, TheAppearanceSwitchRecoloursAServerPage) {
  start("", "light");
  ready();
  focus(main_);
  display_.typeKey(main_, XK_k, true, false);
  ASSERT_TRUE(app_->waitFor("search-focused\n", 10s)) << app_->output();
  key("ctrl+a");
  const std::string page = "http://127.0.0.1:" + std::to_string(app_->webPort()) + "/preferences";
  xdo("type --delay 20 '" + page + "'");
  key("Return");
  ASSERT_TRUE(app_->waitFor("show page " + page + "\n", 20s)) << app_->output();
  settle(5s);
  openSettings("设置");
  // A point of the page, right of the settings window and below the toolbar.
  const int x = main_.x + main_.width - 120, y = main_.y + main_.height - 60;
  const NimbrelTest::Pixel light = display_.pixelAt(x, y);
  shot("server-page-light");
  EXPECT_GT(light.red, 200) << light.red;
  ASSERT_TRUE(chooseAppearance(kDarkX, 1)) << app_->output();
  EXPECT_TRUE(waitForRed(x, y, false, 80)) << display_.pixelAt(x, y).red;
  shot("server-page-dark");
  finish();
}

struct Look {
  std::string name;
  std::string language;
  std::string appearance;
  std::string title;
  std::string sheetTitle;
};

void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class SettingsLook : public SettingsGui, public ::testing::WithParamInterface<Look> {};

TEST_P(SettingsLook, EveryCategoryAndTheSheet) {
  start(GetParam().language, GetParam().appearance);
  ready();
  openSettings(GetParam().title);
  const char* categories[] = {"general", "data", "service", "version"};
  for (int i = 0; i < 4; ++i) {
    selectCategory(i, categories[i]);
    shot(GetParam().name + "-" + categories[i]);
    // The whole window, header bar included, fits the smallest screen the application fits.
    const auto drawn = display_.refresh(settings_);
    ASSERT_TRUE(drawn);
    EXPECT_LE(drawn->width, 760) << categories[i];
    EXPECT_LE(drawn->height, 520) << categories[i];
  }
  selectCategory(0, "general");
  // On a loaded machine a press can reach the category before it takes input: pressed again
  // while no sheet has come.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    click(settings_, kShortcutsX, kShortcutsY);
    shown = app_->waitForCount("shortcuts-sheet shown\n", 1, 20s);
  }
  ASSERT_TRUE(shown) << app_->output();
  ASSERT_TRUE(waitForWindow(GetParam().sheetTitle)) << app_->output();
  shot(GetParam().name + "-sheet");
  finish();
}

INSTANTIATE_TEST_SUITE_P(
    Looks, SettingsLook,
    ::testing::Values(Look{"zhHans-light", "", "light", "设置", "键盘快捷键"},
                      Look{"zhHans-dark", "zhHans", "dark", "设置", "键盘快捷键"},
                      Look{"english-light", "english", "light", "Settings", "Keyboard Shortcuts"},
                      Look{"english-dark", "english", "dark", "Settings", "Keyboard Shortcuts"},
                      Look{"zhHant-light", "zhHant", "light", "設定", "鍵盤快捷鍵"},
                      Look{"japanese-light", "japanese", "light", "設定", "キーボードショートカット"},
                      Look{"korean-light", "korean", "light", "설정", "키보드 단축키"},
                      Look{"german-light", "german", "light", "Einstellungen", "Tastaturkurzbefehle"},
                      Look{"spanish-light", "spanish", "light", "Ajustes", "Atajos de teclado"},
                      Look{"thai-light", "thai", "light", "การตั้งค่า", "ปุ่มลัดแป้นพิมพ์"}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
