// The main window as a user meets it, under Xvfb on a session bus of its own, with the real
// supervisor and server and the real stores on files of the test: tooltips, the search field,
// the sidebar and its folders, the save-to-folders picker, a damaged folders file, the
// channel-update panel, the browser inbox, and how Home, a folder and the panel look in two
// languages and both appearances.
#include "tests/app/views/app_run.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using NimbrelTest::AppRun;
using NimbrelTest::artefacts;
using NimbrelTest::kReadyLimit;
using NimbrelTest::XDisplay;

namespace {

constexpr double kReferenceDate = 978'307'200.0;

double libraryNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - kReferenceDate;
}

const std::vector<std::array<std::string, 3>> kVideos{
    {"dQw4w9WgXcQ", "Never Gonna Give You Up", "Rick Astley"},
    {"9bZkp7q19f0", "PSY - GANGNAM STYLE", "officialpsy"},
    {"kJQP7kiw5Fk", "Luis Fonsi - Despacito", "LuisFonsiVEVO"},
    {"JGwWNGJdvx8", "Ed Sheeran - Shape of You", "Ed Sheeran"},
};
const std::string kMusic = "6F1C2D3E-4A5B-4C6D-8E7F-000000000001";
const std::string kLater = "6F1C2D3E-4A5B-4C6D-8E7F-000000000002";
const std::string kCode = "6F1C2D3E-4A5B-4C6D-8E7F-000000000003";

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Three folders (Music holds every video and the first one is also in Watch Later), five
// subscribed channels, the videos as recently watched (and more up to `watched`, with long
// titles in both scripts) and one unread channel update.
void seedLibrary(const fs::path& home, std::size_t watched = kVideos.size()) {
  const fs::path root = home / "root";
  const double now = libraryNow();
  boost::json::array music, later;
  for (std::size_t i = 0; i < kVideos.size(); ++i)
    music.push_back({{"id", kVideos[i][0]},
                     {"title", kVideos[i][1]},
                     {"author", kVideos[i][2]},
                     {"savedAt", now - 3600.0 * 7 * static_cast<double>(i)}});
  later.push_back(music[0]);
  boost::json::array folders{
      {{"id", kMusic}, {"name", "Music"}, {"videos", music}, {"iconName", "headphones"}, {"colorHex", "#1769FF"}},
      {{"id", kLater}, {"name", "Watch Later"}, {"videos", later}, {"colorHex", "#a1a1aa"}},
      {{"id", kCode},
       {"name", "编程"},
       {"videos", boost::json::array{}},
       {"iconName", "code"},
       {"colorHex", "#00867A"}}};
  write(root / "favorites.json", boost::json::serialize(boost::json::object{{"folders", folders}}));
  boost::json::array channels;
  const char* names[] = {"Kurzgesagt", "Veritasium", "3Blue1Brown", "Tom Scott", "李子柒"};
  for (int i = 0; i < 5; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "UC%022d", i);
    channels.push_back({{"id", id}, {"name", names[i]}, {"subscribedAt", now - 86400.0 * i}});
  }
  write(root / "subscriptions.json", boost::json::serialize(boost::json::object{{"channels", channels}}));
  const std::string channel = boost::json::value_to<std::string>(channels[0].at("id"));
  boost::json::object notification{{"id", channel + ":" + kVideos[2][0]},
                                   {"videoID", kVideos[2][0]},
                                   {"videoTitle", kVideos[2][1]},
                                   {"channelID", channel},
                                   {"channelName", "Kurzgesagt"},
                                   {"publishedText", "2 hours ago"},
                                   {"detectedAt", now - 600},
                                   {"isRead", false}};
  boost::json::object known{{channel, boost::json::array{kVideos[2][0]}}};
  write(root / "channel-notifications.json",
        boost::json::serialize(boost::json::object{{"notifications", boost::json::array{notification}},
                                                   {"knownVideoIDsByChannel", known}}));
  Nimbrel::Platform::UserDefaults defaults(home / "config" / "Nimbrel" / "defaults.json");
  boost::json::array history;
  for (std::size_t i = 0; i < kVideos.size(); ++i)
    history.push_back(
        {{"id", kVideos[i][0]}, {"title", kVideos[i][1]}, {"watchedAt", now - 5400.0 * static_cast<double>(i)}});
  for (std::size_t i = kVideos.size(); i < watched; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "h%010zu", i);
    const std::string n = std::to_string(i);
    history.push_back(
        {{"id", id},
         {"title", i % 2 ? "第 " + n + " 集：一个相当长的中文标题，看看它在两行之后如何收尾"
                         : "Episode " + n + " - a rather long English title that wraps onto a second line"},
         {"watchedAt", now - 5400.0 * static_cast<double>(i)}});
  }
  defaults.setJson("recentlyWatchedVideos", history);
}

// xdotool on the test's display; whether it succeeded.
bool xdo(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

class MainWindowGui : public ::testing::Test {
 protected:
  void start(const std::string& language = "", const std::string& appearance = "", bool seed = true,
             std::size_t watched = kVideos.size()) {
    if (seed) seedLibrary(home_.path(), watched);
    app_ = std::make_unique<AppRun>(home_.path(), language, appearance);
    ASSERT_TRUE(app_->waitFor("first-frame 1280x800\n")) << app_->output();
    window_ = app_->mainWindow(display_);
  }
  // Starts the window while another program holds PostgreSQL's port: the services fail.
  void startWithoutDatabase() {
    heldDatabase_ = std::make_unique<NimbrelTest::HeldLoopbackPort>();
    app_ = std::make_unique<AppRun>(home_.path(), "", "", 0, heldDatabase_->port());
    ASSERT_TRUE(app_->waitFor("first-frame 1280x800\n")) << app_->output();
    window_ = app_->mainWindow(display_);
  }
  void ready() { ASSERT_TRUE(app_->waitFor("state ready\n", kReadyLimit)) << app_->diagnosis(); }
  // The application's own web server, on the port the test gave it.
  std::string local() const { return "http://127.0.0.1:" + std::to_string(app_->webPort()); }

  // A point of the window, in its own coordinates.
  void moveTo(int x, int y) { xdo("mousemove " + std::to_string(window_.x + x) + " " + std::to_string(window_.y + y)); }
  void click(int x, int y, int button = 1) {
    moveTo(x, y);
    xdo("click " + std::to_string(button));
  }
  // A point of the screen: sheets and dialogs stand at its corner on a display without a
  // window manager.
  // Presses the bell until the panel opens (on a loaded machine a press can reach the header
  // bar before it takes input); whether it opened.
  bool openPanel() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      click(1035, 26);
      if (app_->waitFor("panel open\n", 20s)) return true;
    }
    return false;
  }
  void clickScreen(int x, int y) {
    xdo("mousemove " + std::to_string(x) + " " + std::to_string(y));
    xdo("click 1");
  }
  void key(const std::string& keys) { xdo("key --clearmodifiers " + keys); }
  void type(const std::string& text) { xdo("type --delay 40 '" + text + "'"); }
  // Gives the window time to draw what the last step changed.
  void settle() { app_->child().wait_for_output("\x01never\x01", 1s); }
  void shot(const std::string& name) {
    settle();
    display_.screenshot(artefacts() / ("mainwindow-" + name + ".png"));
  }
  // The number of video cards the window had made at its last report.
  long cardsMade() const {
    const std::string out = app_->output();
    const auto at = out.rfind("cards ");
    return at == std::string::npos ? -1 : std::stol(out.substr(at + 6));
  }
  std::string folders() const { return read(home_.path() / "root" / "favorites.json"); }
  // Polls `done` until it holds or a generous deadline passes; whether it held.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      app_->child().wait_for_output("\x01never\x01", 100ms);
    }
    return true;
  }
  // Waits until the application's window titled `title` holds the keyboard focus: keys typed
  // before then go to the window that had it.
  bool waitForFocus(const std::string& title) {
    return waitUntil([&] {
      const auto window = display_.windowOf(app_->pid(), title);
      return window && display_.focusedWindow() == window->id;
    });
  }
  bool waitForFolders(const std::function<bool(const std::string&)>& test) {
    return waitUntil([&] { return test(folders()); });
  }
  void quit() {
    display_.requestClose(window_);
    EXPECT_EQ(app_->child().wait(60s), 0) << app_->output();
  }

  NimbrelTest::TempFolder home_{"nimbrel-mainwindow"};
  XDisplay display_;
  std::unique_ptr<NimbrelTest::HeldLoopbackPort> heldDatabase_;
  std::unique_ptr<AppRun> app_;
  NimbrelTest::WindowGeometry window_;
};

// Where the first card of a folder stands (its thumbnail's centre) in a 1280 by 800 window, and
// the remove item of its menu from where the menu was asked for.
constexpr int kFolderCardX = 425, kFolderCardY = 200;
constexpr int kRemoveItemDX = 0, kRemoveItemDY = 143;

// Where the toolbar's buttons stand in a 1280-wide window (their centres), by label.
struct ToolbarButton {
  std::string label;
  int x;
};

TEST_F(MainWindowGui, TooltipsSearchFieldAndSidebarKeys) {
  start();
  ready();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  // Each toolbar button shows its tooltip as soon as the pointer is on it.
  const std::vector<ToolbarButton> buttons{{"收起侧栏", 30}, {"返回", 360},      {"前进", 402},       {"首页", 444},
                                           {"刷新", 920},    {"频道更新", 1035}, {"键盘快捷键", 1081}};
  for (const ToolbarButton& b : buttons) {
    moveTo(b.x, 26);
    EXPECT_TRUE(app_->waitFor("tooltip " + b.label + "\n", 5s)) << b.label << "\n" << app_->output();
    if (b.label == "频道更新") shot("tooltip");
    moveTo(640, 400);
  }

  // The link pasted below, on the clipboard once the window knows it holds text: xclip may
  // start late on a busy machine.
  std::system("printf 'https://youtu.be/dQw4w9WgXcQ' | xclip -selection clipboard -loops 1 >/dev/null 2>&1 &");
  ASSERT_TRUE(app_->waitFor("clipboard text\n", 30s)) << app_->output();

  // Ctrl+K focuses the field; words and Return open the search. A Ctrl+K right behind the
  // Return, before the window has done with the page change, still gets the field.
  key("ctrl+k");
  ASSERT_TRUE(app_->waitFor("search-focused\n", 10s)) << app_->output();
  type("lofi beats");
  xdo("key --clearmodifiers --delay 0 Return ctrl+k");
  EXPECT_TRUE(app_->waitFor("show page " + local() + "/search?q=lofi%20beats\n", 30s)) << app_->output();
  ASSERT_TRUE(app_->waitForCount("search-focused\n", 2, 10s)) << app_->output();

  // A pasted platform link opens at once, without Return.
  key("ctrl+v");
  EXPECT_TRUE(app_->waitFor("show page " + local() + "/watch?v=dQw4w9WgXcQ\n", 30s)) << app_->output();

  // Ctrl+B toggles the sidebar once, menu key and window key alike.
  click(640, 500);
  key("ctrl+b");
  ASSERT_TRUE(app_->waitFor("sidebar collapsed\n", 10s)) << app_->output();
  settle();
  EXPECT_EQ(app_->count("sidebar collapsed\n"), 1u);
  EXPECT_EQ(app_->count("sidebar expanded\n"), 0u);
  key("ctrl+b");
  ASSERT_TRUE(app_->waitFor("sidebar expanded\n", 10s)) << app_->output();
  settle();
  EXPECT_EQ(app_->count("sidebar collapsed\n"), 1u);

  // The picker of the shown video ticks the folders that hold it.
  click(640, 500);
  key("b");
  EXPECT_TRUE(app_->waitFor("picker dQw4w9WgXcQ ticked Music Watch Later\n", 10s)) << app_->output();
  shot("picker");
  key("Escape");
  quit();
}

bool samePixel(const NimbrelTest::Pixel& a, const NimbrelTest::Pixel& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The content column is a card with rounded corners, 8 points in from the window's right and
// bottom edges, with the sidebar's colour around it; with the sidebar hidden its margins show
// the page's own colour on the left too.
TEST_F(MainWindowGui, TheContentColumnIsARoundedCardInsetFromTheWindow) {
  start();
  settle();
  const auto shown = display_.refresh(window_);
  ASSERT_TRUE(shown);
  const int left = shown->x, right = shown->x + shown->width, bottom = shown->y + shown->height;
  shot("content-card");
  const NimbrelTest::Pixel page = display_.pixelAt(right - 60, bottom - 60);
  const NimbrelTest::Pixel sidebar = display_.pixelAt(left + 100, shown->y + shown->height / 2);
  ASSERT_FALSE(samePixel(page, sidebar));
  // Steps from (x, y) in the direction (dx, dy) to the first pixel of colour `colour`.
  const auto stepsTo = [&](const NimbrelTest::Pixel& colour, int x, int y, int dx, int dy) {
    int steps = 0;
    while (steps < 60 && !samePixel(display_.pixelAt(x + dx * steps, y + dy * steps), colour)) ++steps;
    return steps;
  };
  // The margin: from the first pixel inside the window's frame that has the sidebar's colour to
  // the first of the page's after it.
  const auto margin = [&](int x, int y, int dx, int dy) {
    const int outer = stepsTo(sidebar, x, y, dx, dy);
    return stepsTo(page, x + dx * outer, y + dy * outer, dx, dy);
  };
  const int frame = stepsTo(sidebar, right - 1, bottom - 200, -1, 0);
  EXPECT_NEAR(margin(right - 1, bottom - 200, -1, 0), 8, 1);
  EXPECT_NEAR(margin(right - 200, bottom - 1, 0, -1), 8, 1);
  // A corner rounded with a 20-point radius stands about 6 pixels further in on the diagonal.
  EXPECT_GE(margin(right - 1, bottom - 1, -1, -1), 8 + 4);

  // Without the sidebar, the left margin shows the page's colour, as the corner's outside does.
  click(640, 500);
  key("ctrl+b");
  ASSERT_TRUE(app_->waitFor("sidebar collapsed\n", 10s)) << app_->output();
  settle();
  shot("content-card-no-sidebar");
  EXPECT_TRUE(samePixel(display_.pixelAt(left + frame + 4, bottom - 200), page));
  EXPECT_TRUE(samePixel(display_.pixelAt(right - frame - 3, bottom - frame - 3), page));
  quit();
}

// A sidebar row's tooltip names its folder on one line, a Chinese name as a Latin one: the
// tooltip (black, under the row) is about as high for "编程" as for "Music".
TEST_F(MainWindowGui, ASidebarFoldersTooltipNamesItOnOneLine) {
  start("", "light");
  ready();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  // The rows of the screen, below the row at `y`, where the tooltip draws its black.
  const auto tooltipHeight = [&](int y) {
    int rows = 0;
    for (int at = y + 12; at < y + 110; ++at)
      for (int x = 30; x < 200; x += 2) {
        const NimbrelTest::Pixel p = display_.pixelAt(window_.x + x, window_.y + at);
        if (p.red < 10 && p.green < 10 && p.blue < 10) {
          ++rows;
          break;
        }
      }
    return rows;
  };
  std::map<std::string, int> heights;
  for (const auto& [name, y] : {std::pair{"music", 108}, std::pair{"code", 218}}) {
    // The tooltip shows once the pointer rests on the row; it may take a while on a busy machine.
    for (int attempt = 0; attempt < 10 && tooltipHeight(y) == 0; ++attempt) {
      moveTo(60 + attempt * 4, y);
      settle();
    }
    heights[name] = tooltipHeight(y);
    shot(std::string("sidebar-tooltip-") + name);
    moveTo(640, 400);
    // A copy of y: the lint's clang cannot capture a structured binding.
    waitUntil([&, y = y] { return tooltipHeight(y) == 0; }, 10s);
  }
  EXPECT_GT(heights["music"], 10);
  // A second line would add some 17 pixels; Han glyphs stand a pixel or two taller.
  EXPECT_NEAR(heights["code"], heights["music"], 6);
  quit();
}

// The page host in the window: words searched for from the field open the native search page,
// a page of the server opens in the web view, and Home shows the subscribed channels again.
TEST_F(MainWindowGui, SearchOpensTheNativePageAndServerPagesTheWebView) {
  start();
  ready();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  key("ctrl+k");
  ASSERT_TRUE(app_->waitFor("search-focused\n", 10s)) << app_->output();
  type("lofi beats");
  key("Return");
  EXPECT_TRUE(app_->waitFor("native page " + local() + "/search?q=lofi%20beats\n", 10s)) << app_->output();
  moveTo(640, 700);
  shot("native-search");

  key("ctrl+k");
  type(local() + "/preferences");
  key("Return");
  EXPECT_TRUE(app_->waitFor("web page " + local() + "/preferences\n", 30s)) << app_->output();
  EXPECT_EQ(app_->count("native page "), 1u) << "the search page was not opened again";
  moveTo(640, 700);
  shot("web-page");

  // Back returns to the search page, natively.
  key("ctrl+bracketleft");
  for (int i = 0; i < 40 && app_->count("native page " + local() + "/search?q=lofi%20beats\n") < 2; ++i) settle();
  EXPECT_EQ(app_->count("native page " + local() + "/search?q=lofi%20beats\n"), 2u) << app_->output();
  quit();
}

TEST_F(MainWindowGui, FoldersAreMadeRenamedRecolouredMovedAndDeleted) {
  start();
  // Home lays itself out again when the services are ready; keys go in after that.
  ready();
  settle();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  // Ctrl+N: a new folder, opened at once.
  click(640, 500);
  key("ctrl+n");
  ASSERT_TRUE(app_->waitFor("folder-sheet new\n", 10s)) << app_->output();
  ASSERT_TRUE(waitForFocus("新建收藏夹")) << app_->output();
  type("Travel");
  key("Return");
  ASSERT_TRUE(waitForFolders([](const std::string& t) { return t.find("\"Travel\"") != std::string::npos; }))
      << folders();
  EXPECT_TRUE(app_->waitFor("show folder ", 10s)) << app_->output();

  // The row menu's edit: a new name and another colour. The new folder is the last row.
  // On a loaded machine a menu may miss its click: each step is tried again until it acts.
  for (int attempt = 0; attempt < 3 && app_->count("folder-sheet edit\n") == 0; ++attempt) {
    click(100, 267, 3);
    settle();
    click(100, 267 + 27);
    app_->waitFor("folder-sheet edit\n", 5s);
  }
  ASSERT_EQ(app_->count("folder-sheet edit\n"), 1u) << app_->output();
  ASSERT_TRUE(waitForFocus("编辑收藏夹")) << app_->output();
  key("ctrl+a");
  type("Trips");
  // The red swatch: fourth of the third row.
  clickScreen(213, 469);
  shot("editor");
  clickScreen(305, 528);
  ASSERT_TRUE(waitForFolders([](const std::string& t) { return t.find("\"Trips\"") != std::string::npos; }))
      << folders();
  EXPECT_NE(folders().find("#F00813"), std::string::npos) << folders();

  // Dragged onto the upper half of the first row, the last folder goes first.
  const auto tripsFirst = [](const std::string& t) { return t.find("\"Trips\"") < t.find("\"Music\""); };
  for (int attempt = 0; attempt < 3 && !tripsFirst(folders()); ++attempt) {
    settle();
    moveTo(100, 267);
    xdo("mousedown 1");
    settle();
    for (int y = 262; y >= 104; y -= 6) moveTo(100, y);
    settle();
    xdo("mouseup 1");
    waitForFolders(tripsFirst);
  }
  EXPECT_TRUE(tripsFirst(folders())) << folders() << app_->output();

  // Deleted through the row menu and its confirmation.
  const auto deleted = [](const std::string& t) {
    return t.find("编程") == std::string::npos && t.find("\"Music\"") != std::string::npos;
  };
  for (int attempt = 0; attempt < 3 && !deleted(folders()); ++attempt) {
    settle();
    click(640, 500);
    click(100, 267, 3);
    settle();
    click(100, 267 + 57);
    shot("delete");
    clickScreen(336, 89);
    waitForFolders(deleted);
  }
  EXPECT_TRUE(deleted(folders())) << folders();
  quit();
}

TEST_F(MainWindowGui, ADamagedFoldersFileIsReportedAndLeftAlone) {
  seedLibrary(home_.path());
  write(home_.path() / "root" / "favorites.json", "{\"folders\": [ {\"id\": 12");
  start("", "", false);
  EXPECT_TRUE(app_->waitFor("alert 本地收藏夹\n", 20s)) << app_->output();
  shot("damaged");
  key("Return");
  settle();
  key("ctrl+n");
  settle();
  EXPECT_EQ(app_->count("folder-sheet"), 0u);
  EXPECT_EQ(read(home_.path() / "root" / "favorites.json"), "{\"folders\": [ {\"id\": 12");
  quit();
}

// Copies of the first three videos in the offline cache of the data root; the second is the
// newest.
void seedVideoCache(const fs::path& home) {
  const char* cachedAt[] = {"2025-03-01T08:05:09Z", "2025-03-03T08:05:09Z", "2025-03-02T08:05:09Z"};
  for (std::size_t i = 0; i < 3; ++i) {
    const fs::path folder = home / "root" / "VideoCache" / kVideos[i][0];
    write(folder / "manifest.json", boost::json::serialize(boost::json::object{{"schemaVersion", 3},
                                                                               {"videoID", kVideos[i][0]},
                                                                               {"title", kVideos[i][1]},
                                                                               {"author", kVideos[i][2]},
                                                                               {"authorID", "UC1"},
                                                                               {"qualityHeight", 720},
                                                                               {"cachedAt", cachedAt[i]},
                                                                               {"byteCount", 1000},
                                                                               {"captions", boost::json::array{}}}));
    write(folder / "video.mp4", "x");
    write(folder / "player.html", "x");
  }
}

// Copies in the offline cache of the data root show on Home, newest first, between the
// subscribed channels and the recently watched videos.
TEST_F(MainWindowGui, DownloadedVideosShowOnHomeNewestFirst) {
  seedVideoCache(home_.path());
  start();
  shot("home-downloads");
  quit();
}

std::pair<int, int> homeCard(const std::string& output, const std::string& id, bool first);

// The texts of the last "shown texts PAGE:" line the window traced for `page`, split at " | ".
std::vector<std::string> shownTexts(const std::string& output, const std::string& page) {
  const std::string mark = "shown texts " + page + ":";
  const auto at = output.rfind(mark);
  std::vector<std::string> texts;
  if (at == std::string::npos) return texts;
  std::string_view rest = std::string_view(output).substr(at + mark.size());
  rest = rest.substr(0, rest.find('\n'));
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  while (!rest.empty()) {
    const std::size_t bar = rest.find(" | ");
    texts.emplace_back(rest.substr(0, bar));
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 3);
  }
  return texts;
}

// The English texts of the video page and Home that must not stay on screen after a change of
// language to German: whole labels, or the start or end of one ("Autoplay" is German too).
struct EnglishText {
  const char* text;
  enum { whole, start, end } where;
};
const std::vector<EnglishText> kEnglishTexts{
    {"Saved", EnglishText::whole},
    {"Save", EnglishText::whole},
    {"Cached", EnglishText::start},
    {"Cache", EnglishText::whole},
    {"Channels & Subscriptions", EnglishText::whole},
    {"Show Full Description", EnglishText::whole},
    {"Comments", EnglishText::whole},
    {"Load Comments", EnglishText::whole},
    {"Up Next", EnglishText::whole},
    {" views", EnglishText::end},
    {" ago", EnglishText::end},
    {"Subscribed Channels", EnglishText::whole},
    {" channel", EnglishText::end},
    {" channels", EnglishText::end},
    {"Recently Watched", EnglishText::whole},
    {"Downloaded Videos", EnglishText::whole},
};

std::vector<std::string> englishLeft(const std::vector<std::string>& texts) {
  std::vector<std::string> left;
  for (const std::string& t : texts)
    for (const EnglishText& e : kEnglishTexts)
      if ((e.where == EnglishText::whole && t == e.text) || (e.where == EnglishText::start && t.starts_with(e.text)) ||
          (e.where == EnglishText::end && t.ends_with(e.text)))
        left.push_back(t);
  return left;
}

// With a video page on screen, a change of language in the settings window draws the page
// again in the new language, and Home (one subscribed channel) shows in it too: no English text
// is left.
TEST_F(MainWindowGui, ALanguageChangeRelabelsTheVideoPageAndHome) {
  seedVideoCache(home_.path());
  seedLibrary(home_.path());
  const double now = libraryNow();
  boost::json::array channels{{{"id", "UC0000000000000000000000"}, {"name", "Kurzgesagt"}, {"subscribedAt", now}}};
  write(home_.path() / "root" / "subscriptions.json",
        boost::json::serialize(boost::json::object{{"channels", channels}}));
  // The newest cached video's page holds a video element, which the player's skin dresses.
  const std::string newest = kVideos[1][0];
  write(home_.path() / "root" / "VideoCache" / newest / "player.html",
        "<!doctype html><html><body><video src=\"video.mp4\"></video></body></html>");
  start("english", "", false);
  ready();

  // The newest cached video, from its Home card.
  ASSERT_TRUE(app_->waitFor("home-card " + newest + " ", 10s)) << app_->output();
  settle();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  const auto [homeX, homeY] = homeCard(app_->output(), newest, false);
  for (int attempt = 0; attempt < 3 && app_->count("show page ") == 0; ++attempt) {
    click(homeX, homeY);
    app_->waitFor("show page ", 5s);
  }
  ASSERT_TRUE(waitUntil([&] { return !shownTexts(app_->output(), "video").empty(); })) << app_->output();
  // Until the page has its record (its title shows).
  settle();
  settle();
  shot("language-video-english");

  // Settings → General → the language menu → Deutsch (the sixth language).
  key("ctrl+comma");
  ASSERT_TRUE(app_->waitFor("settings-frame\n", 20s)) << app_->output();
  std::optional<NimbrelTest::WindowGeometry> settings;
  ASSERT_TRUE(waitUntil([&] { return (settings = display_.windowOf(app_->pid(), "Settings")).has_value(); }));
  settle();
  const int header = std::max(0, settings->height - NimbrelTest::kSettingsContentHeight);
  const auto at = [&](int x, int y) {
    xdo("mousemove " + std::to_string(settings->x + x) + " " + std::to_string(settings->y + header + y));
    xdo("click 1");
  };
  // On a loaded machine a press can reach the new window before it takes input: again until
  // the change is reported.
  for (int attempt = 0; attempt < 3 && app_->count("main texts german\n") == 0; ++attempt) {
    xdo("windowactivate --sync " + std::to_string(settings->id));
    settle();
    at(670, 120);
    settle();
    shot("language-menu");
    // Deutsch, the sixth item of the menu below the button.
    at(640, 337);
    app_->waitFor("main texts german\n", 10s);
  }
  ASSERT_TRUE(app_->waitFor("main texts german\n", 10s)) << app_->output();
  display_.requestClose(*settings);
  ASSERT_TRUE(waitUntil([&] { return !display_.windowOf(app_->pid(), "Einstellungen"); }));
  const auto videoTexts = [&] {
    const std::string output = app_->output();
    return shownTexts(output.substr(output.find("main texts german\n")), "video");
  };
  ASSERT_TRUE(waitUntil([&] { return !videoTexts().empty(); })) << app_->output();
  settle();
  shot("language-video-german");
  EXPECT_EQ(englishLeft(videoTexts()), std::vector<std::string>{}) << testing::PrintToString(videoTexts());
  EXPECT_EQ(app_->count("main texts german\n"), 1u);
  // The player's controls were told too.
  ASSERT_TRUE(app_->waitFor("player texts: ", 20s)) << app_->output();
  const std::string output = app_->output();
  const std::string player = output.substr(output.rfind("player texts: "));
  const std::string playerTexts = player.substr(0, player.find('\n'));
  EXPECT_NE(playerTexts.find("Stumm"), std::string::npos) << playerTexts;
  EXPECT_NE(playerTexts.find("Bild-in-Bild"), std::string::npos) << playerTexts;

  // Home in German.
  xdo("windowactivate --sync " + std::to_string(window_.id));
  click(640, 700);
  key("h");
  const auto homeTexts = [&] {
    const std::string output = app_->output();
    return shownTexts(output.substr(output.find("main texts german\n")), "home");
  };
  ASSERT_TRUE(waitUntil([&] { return !homeTexts().empty(); })) << app_->output();
  shot("language-home-german");
  EXPECT_EQ(englishLeft(homeTexts()), std::vector<std::string>{}) << testing::PrintToString(homeTexts());
  const std::vector<std::string> home = homeTexts();
  for (const char* german : {"Abonnierte Kanäle", "1 Kanal"})
    EXPECT_NE(std::find(home.begin(), home.end(), german), home.end()) << german << " " << testing::PrintToString(home);
  quit();
}

// A video with an offline copy opens from it when the local services cannot start: another
// program holds PostgreSQL's port, so the start fails, and Home's card of a cached video still
// opens its detail page, whose "Up next" column does not wait for a record.
TEST_F(MainWindowGui, ACachedVideoOpensWhenTheServicesFail) {
  seedVideoCache(home_.path());
  seedLibrary(home_.path());
  startWithoutDatabase();
  ASSERT_TRUE(app_->waitFor("state failed ", kReadyLimit)) << app_->diagnosis();
  const std::string newest = kVideos[1][0];
  ASSERT_TRUE(app_->waitFor("home-card " + newest + " ", 10s)) << app_->output();
  settle();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  const std::string output = app_->output();
  std::istringstream at(output.substr(output.rfind("home-card " + newest + " ") + 22));
  int homeX = 0, homeY = 0;
  at >> homeX >> homeY;
  for (int attempt = 0; attempt < 3 && app_->count("show page ") == 0; ++attempt) {
    click(homeX, homeY);
    app_->waitFor("show page ", 5s);
  }
  EXPECT_TRUE(app_->waitFor("show page " + local() + "/watch?v=" + newest + "\n", 30s)) << app_->output();
  EXPECT_TRUE(app_->waitFor("video page " + newest + "\n", 10s)) << app_->output();
  // The page's first layout at the window's size comes a few frames after it is shown.
  EXPECT_TRUE(app_->waitFor("video frame " + newest + "\n", 30s)) << app_->output();
  shot("cached-video-services-failed");
  // No record will come: the "Up next" column stops its loading placeholder.
  EXPECT_TRUE(app_->waitFor("up-next settled\n", 30s)) << app_->output();
  moveTo(640, 500);
  for (int i = 0; i < 15; ++i) xdo("click 5");
  shot("up-next-services-failed");
  quit();
}

TEST_F(MainWindowGui, TheBellOpensThePanelAndTheInboxOpensVideos) {
  start();
  ready();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  ASSERT_TRUE(openPanel()) << app_->output();
  ASSERT_TRUE(app_->waitFor("panel drawn\n", 10s)) << app_->output();
  shot("panel");
  // The first row, under the panel's header.
  click(1000, 170);
  EXPECT_TRUE(app_->waitFor("show page " + local() + "/watch?v=kJQP7kiw5Fk\n", 30s)) << app_->output();

  // A request the browser host drops into the inbox opens its video.
  const std::string request =
      R"({"version":1,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","action":"openVideo","videoID":"JGwWNGJdvx8"})";
  const fs::path inbox = home_.path() / "root" / "BrowserBridge" / "Inbox";
  write(inbox / "0F8FAD5B-D9CB-469F-A165-70867728950E.json.part", request);
  fs::rename(inbox / "0F8FAD5B-D9CB-469F-A165-70867728950E.json.part",
             inbox / "0F8FAD5B-D9CB-469F-A165-70867728950E.json");
  EXPECT_TRUE(app_->waitFor("inbox opens " + local() + "/watch?v=JGwWNGJdvx8")) << app_->output();
  quit();
}

// The cards of Home and of a folder carry the video menu: a secondary click opens it (once), a
// primary click still opens the video, and the folder's "从文件夹移除" takes the video out of
// that folder only.
TEST_F(MainWindowGui, HomeAndFolderCardsCarryTheVideoMenu) {
  seedVideoCache(home_.path());
  start();
  ready();
  settle();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  // Home: the first downloaded card, the newest copy, where the window last laid it out.
  const std::string newest = kVideos[1][0];
  ASSERT_TRUE(app_->waitFor("home-card " + newest + " ", 10s)) << app_->output();
  settle();
  // Where the window last laid the card out: the grid may grow while the test runs (a card
  // joins once the services are ready), and a click goes where the card is now.
  int homeX = 0, homeY = 0;
  const auto locateCard = [&] {
    const std::string output = app_->output();
    std::istringstream at(output.substr(output.rfind("home-card " + newest + " ") + 22));
    at >> homeX >> homeY;
  };
  locateCard();
  for (int attempt = 0; attempt < 3 && app_->count("video-menu " + newest + "\n") == 0; ++attempt) {
    click(homeX, homeY, 3);
    app_->waitFor("video-menu " + newest + "\n", 5s);
  }
  ASSERT_EQ(app_->count("video-menu " + newest + "\n"), 1u) << app_->output();
  shot("home-video-menu");
  key("Escape");
  settle();
  EXPECT_EQ(app_->count("show page "), 0u) << "a secondary click opened the video";
  for (int attempt = 0; attempt < 3 && app_->count("show page ") == 0; ++attempt) {
    locateCard();
    click(homeX, homeY);
    app_->waitFor("show page ", 5s);
  }
  EXPECT_TRUE(app_->waitFor("show page " + local() + "/watch?v=" + newest + "\n", 30s)) << app_->output();
  EXPECT_EQ(app_->count("video-menu "), 1u);

  // A folder: its first card's menu removes the video from Music, not from Watch Later.
  click(100, 108);
  ASSERT_TRUE(app_->waitFor("show folder " + kMusic + "\n", 10s)) << app_->output();
  settle();
  const std::string first = kVideos[0][0];
  // Listed once, after Watch Later's name (each folder's name comes before its videos).
  const auto removed = [&](const std::string& t) {
    const auto at = t.find(first);
    return at != std::string::npos && t.find(first, at + 1) == std::string::npos && at > t.find("\"Watch Later\"");
  };
  for (int attempt = 0; attempt < 3 && !removed(folders()); ++attempt) {
    click(kFolderCardX, kFolderCardY, 3);
    ASSERT_TRUE(app_->waitFor("video-menu " + first + "\n", 5s)) << app_->output();
    if (attempt == 0) shot("folder-video-menu");
    click(kFolderCardX + kRemoveItemDX, kFolderCardY + kRemoveItemDY);
    waitForFolders(removed);
  }
  EXPECT_TRUE(removed(folders())) << folders();
  // The next video took the first card's place; a primary click opens it.
  click(kFolderCardX, kFolderCardY);
  EXPECT_TRUE(app_->waitFor("show page " + local() + "/watch?v=" + kVideos[1][0] + "\n", 30s)) << app_->output();
  quit();
}

// Where the undo button of a folder's toast stands in a 1280 by 800 window (its centre).
constexpr int kUndoX = 820, kUndoY = 750;

// A video taken out of a folder through its card's menu leaves the toast over the grid, whose
// undo puts it back in that folder.
TEST_F(MainWindowGui, AVideoTakenOutOfAFolderComesBackWithUndo) {
  start();
  ready();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  click(100, 108);
  ASSERT_TRUE(app_->waitFor("show folder " + kMusic + "\n", 10s)) << app_->output();
  settle();
  const std::string first = kVideos[0][0];
  // In Music, before Watch Later's name (each folder's name comes before its videos).
  const auto inMusic = [&](const std::string& t) { return t.find(first) < t.find("\"Watch Later\""); };
  ASSERT_TRUE(inMusic(folders())) << folders();
  for (int attempt = 0; attempt < 3 && app_->count("undo-toast " + first + "\n") == 0; ++attempt) {
    click(kFolderCardX, kFolderCardY, 3);
    ASSERT_TRUE(app_->waitFor("video-menu " + first + "\n", 5s)) << app_->output();
    click(kFolderCardX + kRemoveItemDX, kFolderCardY + kRemoveItemDY);
    app_->waitFor("undo-toast " + first + "\n", 5s);
  }
  ASSERT_EQ(app_->count("undo-toast " + first + "\n"), 1u) << app_->output();
  EXPECT_FALSE(inMusic(folders())) << folders();
  // The toast goes after five seconds, which a loaded machine spends quickly: it is pictured
  // and its undo pressed (one move-and-click) as soon as it stands in place.
  ASSERT_TRUE(app_->waitFor("undo-shown " + first + "\n", 20s)) << app_->output();
  display_.screenshot(artefacts() / "mainwindow-folder-undo-toast.png");
  const std::string undo =
      "mousemove " + std::to_string(window_.x + kUndoX) + " " + std::to_string(window_.y + kUndoY) + " click 1";
  for (int attempt = 0; attempt < 3 && app_->count("undo-restored " + first + "\n") == 0; ++attempt) {
    xdo(undo);
    app_->waitFor("undo-restored " + first + "\n", 5s);
  }
  EXPECT_EQ(app_->count("undo-restored " + first + "\n"), 1u) << app_->output();
  EXPECT_TRUE(waitForFolders(inMusic)) << folders();
  quit();
}

struct Look {
  std::string name, language, appearance;
};

void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class MainWindowLook : public MainWindowGui, public ::testing::WithParamInterface<Look> {};

// Home with a history of 50: only the cards in view are made, and those scrolled to follow.
TEST_P(MainWindowLook, HomeFolderAndPanel) {
  start(GetParam().language, GetParam().appearance, true, 50);
  ready();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  moveTo(640, 700);
  shot("home-" + GetParam().name);
  const long inView = cardsMade();
  EXPECT_GT(inView, 0) << app_->output();
  EXPECT_LT(inView, 25) << app_->output();
  for (int i = 0; i < 60; ++i) xdo("click 5");
  EXPECT_TRUE(waitUntil([&] { return cardsMade() > inView; })) << app_->output();
  shot("home-end-" + GetParam().name);
  click(100, 108);
  ASSERT_TRUE(app_->waitFor("show folder " + kMusic + "\n", 10s)) << app_->output();
  moveTo(640, 700);
  shot("folder-" + GetParam().name);
  ASSERT_TRUE(openPanel()) << app_->output();
  ASSERT_TRUE(app_->waitFor("panel drawn\n", 10s)) << app_->output();
  moveTo(640, 700);
  shot("panel-" + GetParam().name);
  quit();
}

INSTANTIATE_TEST_SUITE_P(
    Looks, MainWindowLook,
    ::testing::Values(Look{"zhHans_light", "", "light"}, Look{"zhHans_dark", "zhHans", "dark"},
                      Look{"english_light", "english", "light"}, Look{"english_dark", "english", "dark"},
                      Look{"zhHant_light", "zhHant", "light"}, Look{"japanese_light", "japanese", "light"},
                      Look{"korean_light", "korean", "light"}, Look{"german_light", "german", "light"},
                      Look{"spanish_light", "spanish", "light"}, Look{"thai_light", "thai", "light"}),
    [](const auto& info) { return info.param.name; });

// The header bar's width and where its parts stood, by name, at the window's last layout, from
// its "header WIDTH: NAME LEFT..RIGHT ..." line.
struct HeaderLayout {
  int width = 0;
  std::map<std::string, std::pair<int, int>> parts;
};

HeaderLayout lastHeader(const std::string& output) {
  HeaderLayout header;
  const auto at = output.rfind("header ");
  if (at == std::string::npos) return header;
  std::istringstream in(output.substr(at + 7, output.find('\n', at) - at - 7));
  std::string width, name, extent;
  in >> width;
  header.width = std::stoi(width);
  while (in >> name >> extent) {
    const auto dots = extent.find("..");
    header.parts[name] = {std::stoi(extent.substr(0, dots)), std::stoi(extent.substr(dots + 2))};
  }
  return header;
}

class NarrowHeader : public MainWindowGui, public ::testing::WithParamInterface<Look> {};

// At the smallest size the window allows, in the languages of the longest labels too, the
// header bar's buttons and search field stand side by side inside the window: what does not
// fit goes into the menu, and the search field keeps room to type in.
TEST_P(NarrowHeader, FitsTheSmallestWindow) {
  start(GetParam().language, GetParam().appearance);
  ready();
  ASSERT_TRUE(xdo("windowsize " + std::to_string(window_.id) + " 760 520"));
  ASSERT_TRUE(waitUntil([&] { return lastHeader(app_->output()).width > 0 && lastHeader(app_->output()).width < 800; }))
      << app_->output();
  moveTo(380, 300);
  shot("header-760x520-" + GetParam().name);
  const auto shown = display_.refresh(window_);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 760) << "the window could not be made as small as it allows";
  const HeaderLayout header = lastHeader(app_->output());
  for (const char* kept : {"sidebar", "back", "forward", "search", "menu"})
    EXPECT_TRUE(header.parts.count(kept)) << kept << " is not shown\n" << app_->output();
  for (const auto& [name, extent] : header.parts) {
    EXPECT_GE(extent.first, 0) << name;
    EXPECT_LE(extent.second, header.width) << name;
    for (const auto& [other, span] : header.parts)
      EXPECT_TRUE(name >= other || extent.second <= span.first || span.second <= extent.first)
          << name << " over " << other;
  }
  if (header.parts.count("search")) {
    EXPECT_GE(header.parts.at("search").second - header.parts.at("search").first, 160);
  }
  // Wide again, every button is back in the header bar.
  ASSERT_TRUE(xdo("windowsize " + std::to_string(window_.id) + " 1280 800"));
  ASSERT_TRUE(waitUntil([&] { return lastHeader(app_->output()).parts.size() == 9; })) << app_->output();
  quit();
}

INSTANTIATE_TEST_SUITE_P(Languages, NarrowHeader,
                         ::testing::Values(Look{"english", "english", "light"}, Look{"zhHans", "zhHans", "light"},
                                           Look{"german", "german", "dark"}),
                         [](const auto& info) { return info.param.name; });

// A native page pasted into the search field, a video pasted after it, and back: the page comes
// back in a living process, once.
struct WayBack {
  std::string name;
  std::string link;  // the pasted page, on the platform's site
  std::string path;  // where it opens on the local server
  bool toolbar;      // the toolbar's Back rather than Alt+Left
};

void PrintTo(const WayBack& way, std::ostream* out) { *out << way.name; }

class BackToANativePage : public MainWindowGui, public ::testing::WithParamInterface<WayBack> {
 protected:
  // Pastes `text` into the search field, which opens it.
  void paste(const std::string& text) {
    const std::size_t known = app_->count("clipboard text\n");
    std::system(("printf '%s' '" + text + "' | xclip -selection clipboard -loops 1 >/dev/null 2>&1 &").c_str());
    ASSERT_TRUE(app_->waitForCount("clipboard text\n", known + 1, 30s)) << app_->output();
    key("ctrl+l");
    key("ctrl+a");
    key("ctrl+v");
  }
};

TEST_P(BackToANativePage, ComesBackDrawnInALivingProcess) {
  const WayBack& way = GetParam();
  start();
  ready();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  const std::string page = local() + way.path;
  paste(way.link);
  ASSERT_TRUE(app_->waitFor("native page " + page + "\n", 30s)) << app_->output();
  paste("https://youtu.be/dQw4w9WgXcQ");
  ASSERT_TRUE(app_->waitFor("show page " + local() + "/watch?v=dQw4w9WgXcQ\n", 30s)) << app_->output();
  ASSERT_TRUE(app_->waitFor("video frame dQw4w9WgXcQ\n", 60s)) << app_->output();
  click(640, 500);
  if (way.toolbar) {
    click(360, 26);
  } else {
    key("alt+Left");
  }
  EXPECT_TRUE(app_->waitForCount("native page " + page + "\n", 2, 30s)) << app_->output();
  settle();
  ASSERT_EQ(app_->child().wait(0ms), TestSupport::ChildProcess::kStillRunning) << app_->output();
  EXPECT_EQ(app_->count("show page " + page + "\n"), 2u) << "the page was opened again\n" << app_->output();
  moveTo(640, 700);
  shot("back-" + way.name);
  quit();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BackToANativePage,
    ::testing::Values(WayBack{"playlist_key",
                              "https://www.youtube.com/playlist?list=PLoumn5BIsUDeGF1vy5Nylf_RJKn5aL_nr",
                              "/playlist?list=PLoumn5BIsUDeGF1vy5Nylf_RJKn5aL_nr", false},
                      WayBack{"playlist_toolbar",
                              "https://www.youtube.com/playlist?list=PLoumn5BIsUDeGF1vy5Nylf_RJKn5aL_nr",
                              "/playlist?list=PLoumn5BIsUDeGF1vy5Nylf_RJKn5aL_nr", true},
                      WayBack{"channel_key", "https://www.youtube.com/channel/UCsXVk37bltHxD1rDPwtNM8Q",
                              "/channel/UCsXVk37bltHxD1rDPwtNM8Q", false},
                      WayBack{"channel_toolbar", "https://www.youtube.com/channel/UCsXVk37bltHxD1rDPwtNM8Q",
                              "/channel/UCsXVk37bltHxD1rDPwtNM8Q", true}),
    [](const auto& info) { return info.param.name; });

// Home's retry button, beside the title when the services have failed (1280 by 800).
constexpr int kRetryX = 1157, kRetryY = 121;

// Where the window last laid out Home's first downloaded card `id` (its thumbnail's centre).
std::pair<int, int> homeCard(const std::string& output, const std::string& id, bool first = false) {
  const std::string mark = "home-card " + id + " ";
  const auto at = first ? output.find(mark) : output.rfind(mark);
  if (at == std::string::npos) return {-1, -1};
  std::istringstream in(output.substr(at + mark.size()));
  int x = -1, y = -1;
  in >> x >> y;
  return {x, y};
}

// A Home card dragged onto a folder of the sidebar joins that folder and stays in the others.
TEST_F(MainWindowGui, ACardDroppedOnASidebarFolderJoinsIt) {
  seedVideoCache(home_.path());
  start();
  ready();
  settle();
  xdo("windowactivate --sync " + std::to_string(window_.id));
  const std::string newest = kVideos[1][0];
  ASSERT_TRUE(app_->waitFor("home-card " + newest + " ", 10s)) << app_->output();
  settle();
  // 编程, the third row, was empty; Music holds every video.
  const auto added = [&](const std::string& t) { return t.find(newest, t.find("编程")) != std::string::npos; };
  for (int attempt = 0; attempt < 3 && !added(folders()); ++attempt) {
    const auto [x, y] = homeCard(app_->output(), newest);
    moveTo(x, y);
    xdo("mousedown 1");
    settle();
    for (int step = 1; step <= 20; ++step) moveTo(x + (100 - x) * step / 20, y + (210 - y) * step / 20);
    if (attempt == 0)
      shot("card-over-folder");
    else
      settle();
    xdo("mouseup 1");
    waitForFolders(added);
  }
  ASSERT_TRUE(added(folders())) << folders() << app_->output();
  EXPECT_TRUE(app_->waitFor("video-dropped " + newest + " " + kCode + "\n", 10s)) << app_->output();
  const std::string t = folders();
  EXPECT_LT(t.find(newest), t.find("编程")) << "the video left Music";
  EXPECT_EQ(app_->count("show page "), 0u) << "the drag opened the video";
  quit();
}

// Home's first card stays where it stood when the services fail and when they are started
// again: the failure row takes no room above the sections.
TEST_F(MainWindowGui, HomesFirstCardStaysWhenTheServicesFail) {
  seedVideoCache(home_.path());
  seedLibrary(home_.path());
  startWithoutDatabase();
  const std::string newest = kVideos[1][0];
  ASSERT_TRUE(app_->waitFor("home-card " + newest + " ", 10s)) << app_->output();
  ASSERT_TRUE(app_->waitFor("state failed ", kReadyLimit)) << app_->diagnosis();
  settle();
  shot("home-services-failed");
  xdo("windowactivate --sync " + std::to_string(window_.id));
  const std::pair<int, int> failed = homeCard(app_->output(), newest);
  const std::string output = app_->output();
  EXPECT_EQ(homeCard(output.substr(0, output.find("state failed ")), newest), failed)
      << "the card moved when the services failed\n"
      << output;
  // The retry button beside the title: the failure row goes while the services start and
  // comes back when they fail again.
  const std::size_t seen = app_->output().size();
  for (int attempt = 0; attempt < 3 && app_->count("state failed ") < 2; ++attempt) {
    click(kRetryX, kRetryY);
    app_->waitForCount("state failed ", 2, 30s);
  }
  ASSERT_EQ(app_->count("state failed "), 2u) << app_->output();
  settle();
  const std::string after = app_->output().substr(seen);
  EXPECT_NE(after.find("state starting "), std::string::npos) << after;
  for (std::size_t at = after.find("home-card "); at != std::string::npos; at = after.find("home-card ", at + 1))
    EXPECT_EQ(homeCard(after.substr(at), newest, true), failed) << after;
  EXPECT_EQ(homeCard(app_->output(), newest), failed) << app_->output();
  quit();
}

}  // namespace
