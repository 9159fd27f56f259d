// The video detail page in a window of its own under Xvfb, on what the real server (with
// PostgreSQL, in front of the fake platform's recordings) answers for a recorded video:
// placeholders, then the video's information, recommendations and comments; time links that
// seek the player and scroll back to the top; copy-link through the X clipboard; the video
// menu on a secondary click only; server texts shown literally; picture in picture from a
// file made by ffmpeg, handing its position and play state back; and screenshots of the page
// wide, narrow and in theater mode, in Chinese and English, light and dark.
//
// The player page is the fakes' (it records the scripts the page sends): the page's own
// player web view runs in its own tests.
#include "app/api/video_api.hpp"
#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/player/player_scripts.hpp"
#include "app/player/video_cache_status.hpp"
#include "app/routing/video_requests.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/cache_progress_ring.hpp"
#include "app/views/theme.hpp"
#include "app/views/video_detail_view.hpp"
#include "tests/app/player/detail_model_rig.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/gui_waits.hpp"
#include "tests/app/views/recorded_detail.hpp"
#include "tests/app/views/window_fit.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <X11/keysym.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/native.h>
#include <gtkmm/picture.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Nimbrel;

namespace {

using NimbrelTest::iterateUntil;
using NimbrelTest::settle;

// The output of a program run while the loop keeps turning (the clipboard's owner is this
// process, so the loop must answer while the program asks).
std::string outputOf(std::vector<std::string> argv) {
  std::vector<char*> args;
  args.reserve(argv.size());
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  GPid pid = 0;
  gint out = -1;
  if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, nullptr, &out, nullptr, nullptr))
    return "";
  bool exited = false;
  g_child_watch_add(
      pid,
      [](GPid p, gint, gpointer d) {
        *static_cast<bool*>(d) = true;
        g_spawn_close_pid(p);
      },
      &exited);
  iterateUntil([&] { return exited; }, 30s);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(out, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out);
  return text;
}

class StatusWithFile final : public VideoCacheStatus {
 public:
  std::optional<Stored> stored(std::string_view) const override { return std::nullopt; }
  std::optional<fs::path> videoFile(std::string_view) const override { return file; }
  bool isCaching(std::string_view) const override { return caching; }
  std::optional<double> progress(std::string_view) const override { return fraction; }
  std::optional<std::string> error(std::string_view) const override { return std::nullopt; }
  void clearError(std::string_view) override {}
  std::optional<fs::path> file;
  bool caching = false;
  std::optional<double> fraction;
};

class DetailPageWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new NimbrelTest::TempFolder("nimbrel-detail-page");
    ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    gtk_init();
    Gtk::init_gtkmm_internals();
    Views::Theme::shared();
    platform = new TestSupport::FakePlatform();
    server = new StartupTest::ReadyServer(
        platform->environment(), {}, "domain: \"127.0.0.1\"\nexternal_port: 38473\nhttps_only: false\n",
        StartupTest::companion_text(platform->companion_url(), platform->companion_key()));
    ApiTest::make_tables(*server);
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse("http://127.0.0.1:" + std::to_string(server->port()));
    apiClient = new VideoAPI::Client(options);
    details = new std::vector<NimbrelTest::RecordedDetail>(NimbrelTest::recordedDetails(*apiClient));
    for (const auto& d : *details)
      std::cerr << "recorded video: title \"" << d.recordedTitle << "\", record " << (d.record ? "yes" : d.failure)
                << ", " << NimbrelTest::commentCount(d) << " comments\n";
  }
  static void TearDownTestSuite() {
    delete details;
    delete apiClient;
    delete server;
    delete platform;
    delete home;
  }

  void SetUp() override {
    setLanguage("zhHans");
    setAppearance("light");
    page_ = NimbrelTest::pageVideo(*details);
    // A record needs the video's watch-next answer: a folder that holds none for a video with a
    // title has nothing for this page to show.
    if (!page_ && std::none_of(details->begin(), details->end(), [](const NimbrelTest::RecordedDetail& d) {
          return d.nextRecorded && !d.recordedTitle.empty();
        }))
      GTEST_SKIP() << "no recorded video has both a player answer with a title and a watch-next answer";
    ASSERT_NE(page_, nullptr) << "no recorded video has a record on the server";
    commented_ = page_->comments && !page_->comments->comments.empty() ? page_ : NimbrelTest::mostCommented(*details);
    Pages::ImageCacheStore::Options options;
    options.directory = home->path() / "images";
    images_ = std::make_unique<Pages::ImageCacheStore>(options);
    cacheThumbnails(*page_);
    favorites_ = std::make_unique<Library::FavoritesStore>(home->path() / "favorites.json");
  }

  void TearDown() override {
    view_ = nullptr;
    if (window_) window_->destroy();
    window_.reset();
    rig_.reset();
    retired_.reset();
  }

  // The thumbnails `page`'s recommendations ask for, already in the disk cache; the pictures
  // come in the sizes the platform serves (wide, 4:3 with bars, large), not all of the frame's.
  void cacheThumbnails(const NimbrelTest::RecordedDetail& page) {
    Pages::ImageDiskCache disk(home->path() / "images", Pages::ImageCacheStore::Options{}.diskCapacity,
                               Pages::ImageCacheStore::kMaxImageBytes);
    const std::pair<int, int> sizes[] = {{320, 180}, {480, 360}, {120, 90}, {1280, 720}};
    guint32 colour = 0x3a6ea5ff;
    std::size_t i = 0;
    for (const auto& r : page.record->recommendedVideos.value_or(std::vector<RecommendedVideo>{})) {
      const auto [width, height] = sizes[i++ % std::size(sizes)];
      disk.write("http://127.0.0.1:38473/vi/" + r.videoId + "/mqdefault.jpg",
                 {NimbrelTest::solidPng(colour, width, height), "image/png"});
      colour += 0x1b2a0000;
    }
  }

  // The page of the recorded video, whose offline copy is a 30-second clip made by ffmpeg.
  void showWithOfflineClip() {
    const fs::path media = home->path() / "pip.webm";
    if (!fs::exists(media)) {
      // One encoder thread: libvpx's threads spin while they wait, which took forty times the
      // processor time of one thread for these few frames.
      const std::string make =
          "ffmpeg -v error -y -f lavfi -i testsrc=duration=30:size=320x180:rate=25 -c:v libvpx -threads 1 -b:v 300k " +
          media.string();
      ASSERT_EQ(std::system(make.c_str()), 0);
    }
    status_.file = media;
    show(1280, 800);
    waitForRecord();
  }

  // The page's request for picture in picture at `time`, playing or paused, volume 1, rate 1.
  void requestPictureInPicture(double time, bool playing) {
    rig_->model->receivePlaybackMessage(R"({"action":"pictureInPicture","state":{"currentTime":)" +
                                            std::to_string(time) + R"(,"shouldPlay":)" + (playing ? "true" : "false") +
                                            R"(,"muted":false,"volume":1,"playbackRate":1}})",
                                        true, rig_->model->route().embedURL.string());
  }

  // The object the last script handed back to the page; empty when that script was another.
  boost::json::object handedBack() const {
    static constexpr std::string_view kCall = "window.tessaryFinishPictureInPicture?.(";
    const std::string& script = rig_->page->scripts.back();
    if (!script.starts_with(kCall) || !script.ends_with(")")) return {};
    return boost::json::parse(script.substr(kCall.size(), script.size() - kCall.size() - 1)).as_object();
  }

  static void setLanguage(const std::string& raw) { Platform::UserDefaults::standard().set("appLanguage", raw); }
  static void setAppearance(const std::string& raw) {
    Platform::UserDefaults::standard().set("appAppearance", raw);
    Views::Theme::shared().applyStoredAppearance();
  }

  // The page of the recorded video in a window; `hold` keeps the record back until released.
  void show(int width, int height, std::optional<VideoMetadata> record = std::nullopt) {
    makeView(std::move(record));
    window_ = std::make_unique<Gtk::Window>();
    window_->set_title("Detail page");
    window_->set_default_size(width, height);
    window_->set_child(*view_);
    window_->present();
    rig_->model->player();
    settle(500);
  }

  // The page of the recorded video (or of `record`) around a new player, in no window yet.
  void makeView(std::optional<VideoMetadata> record = std::nullopt) {
    rig_ = std::make_unique<NimbrelTest::DetailModelRig>();
    // The model asks the server in the language of its own settings: the one the test chose.
    if (const auto language = Platform::UserDefaults::standard().string("appLanguage"))
      rig_->defaults.set("appLanguage", *language);
    if (servicesDown_) {
      rig_->servicesFailed = true;
      const VideoMetadata& full = *page_->record;
      rig_->cache.entries[page_->id] = {page_->id, full.title, full.author, full.authorId};
    }
    VideoAPI::Client* client = apiClient;
    const std::string commentsID = commented_ ? commented_->id : page_->id;
    auto answer = record;
    rig_->open(
        record ? record->videoId : page_->id,
        [this, client, answer](std::string id, AppLanguage language,
                               const Platform::Cancellation& c) -> Platform::Task<VideoMetadata> {
          while (holdRecord_) co_await Platform::sleepFor(std::chrono::milliseconds(50), c);
          if (servicesDown_) throw std::runtime_error("the local services did not start");
          if (answer) co_return *answer;
          co_return co_await VideoAPI::fetchVideo(*client, id, language, c);
        },
        [client, commentsID](const std::string&, std::optional<std::string> continuation, AppLanguage language,
                             const Platform::Cancellation& c) {
          return VideoAPI::fetchComments(*client, commentsID, std::move(continuation), language, c);
        });
    player_ = Gtk::make_managed<Gtk::DrawingArea>();
    Views::VideoDetailView::Inputs inputs{*rig_->model, *favorites_, rig_->cache, status_, GTK_WIDGET(player_->gobj()),
                                          {},           *images_,    {},          {}};
    view_ = Gtk::make_managed<Views::VideoDetailView>(std::move(inputs));
    view_->signal_navigate().connect([this](const std::string& a) { opened_.push_back(a); });
  }

  void waitForRecord() {
    iterateUntil([&] { return rig_->model->metadata().has_value() && view_->titleText() != ""; });
    settle();
  }

  void loadComments() {
    rig_->model->loadComments();
    iterateUntil([&] { return rig_->model->commentsLoaded() || rig_->model->commentsError(); });
    settle();
  }

  // The centre of `widget` on the screen.
  std::pair<int, int> screenPoint(Gtk::Widget& widget, double dx = 0.5, double dy = 0.5) {
    NimbrelTest::XDisplay display;
    auto geometry = display.windowOf(getpid(), window_->get_title());
    double x = 0, y = 0;
    widget.translate_coordinates(*window_, widget.get_width() * dx, widget.get_height() * dy, x, y);
    double sx = 0, sy = 0;
    window_->get_surface_transform(sx, sy);
    return {geometry->x + static_cast<int>(x + sx), geometry->y + static_cast<int>(y + sy)};
  }

  void click(Gtk::Widget& widget, int button, bool control = false) {
    const auto [x, y] = screenPoint(widget);
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    command +=
        control ? " keydown ctrl click " + std::to_string(button) + " keyup ctrl" : " click " + std::to_string(button);
    ASSERT_EQ(std::system(command.c_str()), 0);
    settle(700);
  }

  void screenshot(const std::string& name) {
    NimbrelTest::XDisplay display;
    display.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / name);
  }

  static inline NimbrelTest::TempFolder* home = nullptr;
  static inline TestSupport::FakePlatform* platform = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
  static inline VideoAPI::Client* apiClient = nullptr;
  static inline std::vector<NimbrelTest::RecordedDetail>* details = nullptr;

  const NimbrelTest::RecordedDetail* page_ = nullptr;
  const NimbrelTest::RecordedDetail* commented_ = nullptr;
  std::unique_ptr<Pages::ImageCacheStore> images_;
  std::unique_ptr<Library::FavoritesStore> favorites_;
  std::unique_ptr<NimbrelTest::DetailModelRig> rig_;
  // The model of a page taken out of its window, kept until the window is gone.
  std::unique_ptr<NimbrelTest::DetailModelRig> retired_;
  StatusWithFile status_;
  Gtk::DrawingArea* player_ = nullptr;
  Views::VideoDetailView* view_ = nullptr;
  std::unique_ptr<Gtk::Window> window_;
  std::vector<std::string> opened_;
  bool holdRecord_ = false;
  // The local services failed to start and the video has an offline copy: the page opens on
  // the copy's short record, and the full record's load fails.
  bool servicesDown_ = false;
};

// The widgets of `root`'s tree with the style class `name`, outermost first.
std::vector<Gtk::Widget*> widgetsOfClass(Gtk::Widget& root, const char* name) {
  if (root.has_css_class(name)) return {&root};
  std::vector<Gtk::Widget*> found;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    auto more = widgetsOfClass(*child, name);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

// Whether `widget`'s tree shows a loaded picture.
bool showsPicture(Gtk::Widget& widget) {
  if (auto* picture = dynamic_cast<Gtk::Picture*>(&widget)) return static_cast<bool>(picture->get_paintable());
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling())
    if (showsPicture(*child)) return true;
  return false;
}

// Whether a widget of `root`'s tree with the style class `name` is drawn.
bool drawsClass(Gtk::Widget& root, const char* name) {
  if (!root.get_mapped()) return false;
  if (root.has_css_class(name)) return true;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
    if (drawsClass(*child, name)) return true;
  return false;
}

TEST_F(DetailPageWindow, PlaceholdersThenTheRecordedVideosInformationRecommendationsAndComments) {
  holdRecord_ = true;
  show(1280, 800);
  EXPECT_TRUE(view_->showsDetailsPlaceholder());
  EXPECT_TRUE(view_->showsRecommendationsPlaceholder());
  settle();
  screenshot("detail-placeholders-zh-Hans.png");
  holdRecord_ = false;
  waitForRecord();
  EXPECT_FALSE(view_->showsDetailsPlaceholder());
  EXPECT_EQ(view_->titleText(), page_->recordedTitle);
  if (page_->record->recommendedVideos && !page_->record->recommendedVideos->empty()) {
    EXPECT_GT(view_->recommendationCount(), 0u);
  }
  ASSERT_NE(commented_, nullptr) << "no recorded video has comments";
  loadComments();
  ASSERT_FALSE(rig_->model->commentsError()) << *rig_->model->commentsError();
  EXPECT_EQ(rig_->model->comments().size(), commented_->comments->comments.size());
  EXPECT_GT(view_->builtCommentRows(), 0u);
  screenshot("detail-loaded-zh-Hans.png");
}

// The description's empty box holds the full record's place under an offline copy's short
// record, and goes with the "Up next" placeholder once that record's load has failed.
TEST_F(DetailPageWindow, AFailedLoadUnderAShortRecordLeavesNoPlaceholder) {
  servicesDown_ = true;
  holdRecord_ = true;
  show(1280, 800);
  iterateUntil([&] { return view_->titleText() != ""; });
  settle();
  EXPECT_EQ(view_->titleText(), page_->record->title);
  EXPECT_TRUE(view_->showsRecommendationsPlaceholder());
  EXPECT_TRUE(drawsClass(*view_, "detail-box")) << "no place held for the description";
  holdRecord_ = false;
  iterateUntil([&] { return rig_->model->error().has_value(); });
  ASSERT_TRUE(rig_->model->error().has_value()) << "the load did not fail";
  settle();
  EXPECT_FALSE(view_->showsRecommendationsPlaceholder());
  EXPECT_FALSE(drawsClass(*view_, "detail-box")) << "the description's placeholder stayed";
  EXPECT_FALSE(drawsClass(*view_, "detail-skeleton")) << "a loading placeholder stayed";
  EXPECT_EQ(view_->titleText(), page_->record->title);
  screenshot("detail-services-failed-zh-Hans.png");
}

TEST_F(DetailPageWindow, ATimeLinkSeeksThePlayerAndScrollsBackToTheTop) {
  VideoMetadata record = *page_->record;
  record.description = "Chapters: 0:00 start, 1:05 the middle\n" + record.description.value_or("");
  record.lengthSeconds = std::max<std::int64_t>(record.lengthSeconds.value_or(0), 600);
  show(1280, 800, record);
  waitForRecord();
  loadComments();
  settle();
  view_->scrollTo(400);
  settle(500);
  ASSERT_GT(view_->scrollOffset(), 100);
  const auto link = view_->firstDescriptionLink();
  ASSERT_EQ(link, "nimbrel-seek://seek?t=0");
  EXPECT_TRUE(view_->openLink("nimbrel-seek://seek?t=65"));
  settle(800);
  EXPECT_TRUE(rig_->page->evaluated(PlayerScripts::pendingSeek(65, true))) << "the seek did not reach the player";
  EXPECT_LE(view_->scrollOffset(), 0.5);
  // Any other link goes to the system.
  EXPECT_FALSE(view_->openLink("https://example.com/a?t=5"));
}

// Every label text of `root`'s tree, drawn or not.
void labelTexts(Gtk::Widget& root, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&root)) out.push_back(label->get_text());
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) labelTexts(*child, out);
}

bool hasText(Gtk::Widget& root, const std::string& text) {
  std::vector<std::string> texts;
  labelTexts(root, texts);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A change of the interface language relabels the page where it stands: the server's English
// publishing text becomes the publishing time in German, and the page keeps its scroll offset.
TEST_F(DetailPageWindow, ALanguageChangeRedatesThePageWhereItStands) {
  setLanguage("english");
  VideoMetadata record = *page_->record;
  const auto published = std::chrono::system_clock::now() - std::chrono::hours(3 * 366 * 24);
  record.published = std::chrono::duration_cast<std::chrono::seconds>(published.time_since_epoch()).count();
  // The server's text, unlike any a comment may carry.
  record.publishedText = "Premiered 3 years ago";
  show(1280, 800, record);
  waitForRecord();
  loadComments();
  ASSERT_TRUE(hasText(*view_, "Premiered 3 years ago"));
  ASSERT_TRUE(hasText(*view_, "Comments"));
  view_->scrollTo(400);
  settle(500);
  const double offset = view_->scrollOffset();
  ASSERT_GT(offset, 100);

  setLanguage("german");
  rig_->defaults.set("appLanguage", std::string("german"));
  view_->refreshTexts();
  settle(800);
  EXPECT_TRUE(hasText(*view_, "vor 3 Jahren"));
  EXPECT_FALSE(hasText(*view_, "Premiered 3 years ago"));
  EXPECT_TRUE(hasText(*view_, L10n::t("评论")));
  EXPECT_FALSE(hasText(*view_, "Comments"));
  EXPECT_NEAR(view_->scrollOffset(), offset, 1);
  view_->scrollTo(0);
  settle(500);
  screenshot("detail-language-changed-de.png");
}

TEST_F(DetailPageWindow, CopyLinkPutsThePublicAddressOnTheClipboard) {
  show(1280, 800);
  waitForRecord();
  ASSERT_EQ(std::system("printf before | xclip -selection clipboard"), 0);
  settle(300);
  // The copy button: the title row's last child.
  Gtk::Widget* copy = nullptr;
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
    if (w.has_css_class("detail-copy")) copy = &w;
    for (Gtk::Widget* c = w.get_first_child(); c && !copy; c = c->get_next_sibling()) find(*c);
  };
  find(*view_);
  ASSERT_NE(copy, nullptr);
  click(*copy, 1);
  // On a loaded machine the press can arrive after the click's own pause.
  iterateUntil([&] { return view_->copiedVideoLink(); }, 20s);
  EXPECT_TRUE(view_->copiedVideoLink());
  EXPECT_EQ(outputOf({"xclip", "-o", "-selection", "clipboard"}), "https://www.youtube.com/watch?v=" + page_->id);
  // The button says so for a moment only.
  iterateUntil([&] { return !view_->copiedVideoLink(); }, 20s);
  EXPECT_FALSE(view_->copiedVideoLink());
}

TEST_F(DetailPageWindow, TheVideoMenuOpensOnASecondaryOrControlClickOnly) {
  show(1280, 800);
  waitForRecord();
  Gtk::Widget* row = view_->recommendationRow(0);
  if (!row) GTEST_SKIP() << "the recorded video has no recommendations";
  click(*row, 1);
  EXPECT_FALSE(view_->contextMenuOpen());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_NE(opened_[0].find("/watch?v="), std::string::npos);
  click(*row, 3);
  EXPECT_TRUE(view_->contextMenuOpen());
  screenshot("detail-video-menu-zh-Hans.png");
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  settle(700);
  EXPECT_FALSE(view_->contextMenuOpen());
  click(*row, 1, true);
  EXPECT_TRUE(view_->contextMenuOpen());
  EXPECT_EQ(opened_.size(), 1u) << "a control-click opened the video";
}

TEST_F(DetailPageWindow, ServerTextsShowLiterally) {
  VideoMetadata record = *page_->record;
  record.title = "<b>&amp; & <i>x</i>";
  record.description = "<a href=\"https://evil.example\">1:05</a> &lt;";
  record.author = "<span>channel</span>";
  show(1280, 800, record);
  waitForRecord();
  EXPECT_EQ(view_->titleText(), "<b>&amp; & <i>x</i>");
  screenshot("detail-literal-texts-zh-Hans.png");
}

TEST_F(DetailPageWindow, PictureInPictureOpensAtTheCurrentTimeAndHandsBackPositionAndPlayState) {
  ASSERT_NO_FATAL_FAILURE(showWithOfflineClip());
  const auto request = [this](double time, bool playing) { requestPictureInPicture(time, playing); };
  auto& pip = view_->pictureInPicture();
  request(4, true);
  iterateUntil([&] { return pip.started(); });
  ASSERT_TRUE(pip.started());
  EXPECT_TRUE(rig_->page->evaluated("window.tessarySetPictureInPictureState?.('active')"));
  iterateUntil([&] { return pip.player()->position() >= 4.5; }, 30s);
  const double at = pip.player()->position();
  EXPECT_GE(at, 4.0);
  EXPECT_LT(at, 15.0);
  screenshot("detail-picture-in-picture.png");
  NimbrelTest::XDisplay display;
  std::optional<NimbrelTest::WindowGeometry> pipWindow;
  iterateUntil([&] { return (pipWindow = display.windowOf(getpid(), "画中画")).has_value(); }, 10s);
  ASSERT_TRUE(pipWindow);
  display.requestClose(*pipWindow);
  iterateUntil([&] { return !pip.running(); }, 20s);
  ASSERT_FALSE(pip.running());
  const auto json = handedBack();
  ASSERT_TRUE(json.contains("state")) << rig_->page->scripts.back();
  EXPECT_GE(json.at("state").at("currentTime").to_number<double>(), at);
  EXPECT_TRUE(json.at("state").at("shouldPlay").as_bool());
  EXPECT_EQ(json.at("message").as_string(), "");

  // Started paused: the window waits at the page's time, and hands back paused.
  request(7, false);
  iterateUntil([&] { return pip.started(); });
  settle(1000);
  EXPECT_FALSE(pip.player()->playing());
  EXPECT_NEAR(pip.player()->position(), 7, 0.5);
  iterateUntil([&] { return (pipWindow = display.windowOf(getpid(), "画中画")).has_value(); }, 10s);
  display.requestClose(*pipWindow);
  iterateUntil([&] { return !pip.running(); }, 20s);
  const auto paused =
      boost::json::parse(rig_->page->scripts.back().substr(39, rig_->page->scripts.back().size() - 40)).as_object();
  EXPECT_FALSE(paused.at("state").at("shouldPlay").as_bool());
  EXPECT_NEAR(paused.at("state").at("currentTime").to_number<double>(), 7, 0.5);
}

// A time link clicked while the window plays paused moves the window's player there and starts
// it; the page is asked for nothing and no seek waits for it. Asked for at the clip's end, the
// window starts from the beginning.
TEST_F(DetailPageWindow, ATimeLinkDuringPictureInPictureSeeksAndStartsTheWindow) {
  ASSERT_NO_FATAL_FAILURE(showWithOfflineClip());
  const auto request = [this](double time, bool playing) { requestPictureInPicture(time, playing); };
  auto& pip = view_->pictureInPicture();
  NimbrelTest::XDisplay display;
  const auto close = [&] {
    std::optional<NimbrelTest::WindowGeometry> window;
    iterateUntil([&] { return (window = display.windowOf(getpid(), "画中画")).has_value(); }, 10s);
    ASSERT_TRUE(window);
    display.requestClose(*window);
    iterateUntil([&] { return !pip.running(); }, 20s);
    ASSERT_FALSE(pip.running());
  };
  request(3, false);
  iterateUntil([&] { return pip.started(); }, 30s);
  ASSERT_TRUE(pip.started());
  settle(1000);
  EXPECT_FALSE(pip.player()->playing());
  const std::size_t scripts = rig_->page->scripts.size();
  EXPECT_TRUE(view_->openLink("nimbrel-seek://seek?t=20"));
  iterateUntil([&] { return pip.player()->playing() && pip.player()->position() >= 20.5; }, 30s);
  EXPECT_TRUE(pip.player()->playing());
  EXPECT_GE(pip.player()->position(), 20.5);
  EXPECT_LT(pip.player()->position(), 28);
  EXPECT_FALSE(rig_->model->pendingSeekRequest());
  EXPECT_EQ(rig_->page->scripts.size(), scripts) << rig_->page->scripts.back();
  screenshot("detail-picture-in-picture-after-a-time-link.png");
  ASSERT_NO_FATAL_FAILURE(close());
  const auto json = handedBack();
  ASSERT_TRUE(json.contains("state")) << rig_->page->scripts.back();
  EXPECT_GE(json.at("state").at("currentTime").to_number<double>(), 20.5);
  EXPECT_TRUE(json.at("state").at("shouldPlay").as_bool());

  // At the clip's end.
  request(30, false);
  iterateUntil([&] { return pip.started(); }, 30s);
  ASSERT_TRUE(pip.started());
  settle(1000);
  EXPECT_LT(pip.player()->position(), 1) << "the window stands at the end";
  ASSERT_NO_FATAL_FAILURE(close());
}

// The window plays: its pictures change seconds apart; P in it closes it, and so does Escape,
// each handing back a later position and the wish to play.
TEST_F(DetailPageWindow, PictureInPicturePlaysAndPOrEscapeClosesIt) {
  ASSERT_NO_FATAL_FAILURE(showWithOfflineClip());
  const std::string embed = rig_->model->route().embedURL.string();
  auto& pip = view_->pictureInPicture();
  NimbrelTest::XDisplay display;
  // A grid of the window's pixels.
  auto pixels = [&](const NimbrelTest::WindowGeometry& window) {
    std::vector<int> out;
    for (int row = 1; row < 8; ++row)
      for (int column = 1; column < 12; ++column) {
        const auto p = display.pixelAt(window.x + window.width * column / 12, window.y + window.height * row / 8);
        out.insert(out.end(), {p.red, p.green, p.blue});
      }
    return out;
  };
  for (const unsigned long key : {static_cast<unsigned long>(XK_p), static_cast<unsigned long>(XK_Escape)}) {
    SCOPED_TRACE(key == XK_p ? "P" : "Escape");
    rig_->model->receivePlaybackMessage(
        R"({"action":"pictureInPicture","state":{"currentTime":2,"shouldPlay":true,"muted":false,"volume":1,)"
        R"("playbackRate":1}})",
        true, embed);
    iterateUntil([&] { return pip.started(); }, 30s);
    ASSERT_TRUE(pip.started());
    std::optional<NimbrelTest::WindowGeometry> window;
    iterateUntil([&] { return (window = display.windowOf(getpid(), "画中画")).has_value(); }, 10s);
    ASSERT_TRUE(window);
    iterateUntil([&] { return pip.player()->position() >= 3; }, 30s);
    const auto first = pixels(*window);
    if (key == XK_p) screenshot("detail-picture-in-picture-playing-1.png");
    settle(2500);
    const auto second = pixels(*window);
    if (key == XK_p) screenshot("detail-picture-in-picture-playing-2.png");
    EXPECT_NE(first, second) << "the window's picture stood still";
    EXPECT_TRUE(pip.player()->playing());
    const double at = pip.player()->position();
    EXPECT_GT(at, 3.5);
    display.typeKey(*window, key, false, false);
    iterateUntil([&] { return !pip.running(); }, 20s);
    ASSERT_FALSE(pip.running());
    const auto json = handedBack();
    ASSERT_TRUE(json.contains("state")) << rig_->page->scripts.back();
    EXPECT_GE(json.at("state").at("currentTime").to_number<double>(), at);
    EXPECT_TRUE(json.at("state").at("shouldPlay").as_bool());
    settle(500);
    EXPECT_FALSE(display.windowOf(getpid(), "画中画").has_value());
  }
}

TEST_F(DetailPageWindow, ScreenshotsWideNarrowAndTheaterInTwoLanguagesLightAndDark) {
  // A screenshot's file name: "detail" and the parts, joined by "-".
  const auto shotName = [](std::initializer_list<std::string_view> parts) {
    std::string out = "detail";
    for (const std::string_view part : parts) out.append("-").append(part);
    return out.append(".png");
  };
  for (const auto& [raw, code] :
       std::vector<std::pair<std::string, std::string>>{{"zhHans", "zh-Hans"}, {"english", "en"}}) {
    for (const std::string appearance : {"light", "dark"}) {
      setLanguage(raw);
      setAppearance(appearance);
      for (const auto& [name, width, theater] : std::vector<std::tuple<std::string, int, bool>>{
               {"wide", 1400, false}, {"narrow", 900, false}, {"theater", 1400, true}}) {
        show(width, 900);
        // As the page host carries it over from the page before, before the record arrives.
        if (theater) rig_->model->setPlayerTheaterMode(true);
        waitForRecord();
        loadComments();
        settle();
        double px = 0, py = 0;
        // A loaded machine may draw the new layout a few frames later.
        // A copy of theater: the lint's clang cannot capture a structured binding.
        iterateUntil(
            [&, theater = theater] {
              view_->playerArea().translate_coordinates(*view_, 0, 0, px, py);
              return px == (theater ? 0 : 24) && view_->playerArea().get_width() > 0;
            },
            20s);
        // Theater: the player spans the page's width at its top.
        EXPECT_EQ(px, theater ? 0 : 24) << name << " " << code << " " << appearance << " model theater "
                                        << rig_->model->playerTheaterMode();
        EXPECT_EQ(py, theater ? 0 : 24) << name;
        EXPECT_EQ(view_->playerArea().get_width(), theater ? width : (width >= 1080 ? width - 48 - 336 : width - 48))
            << name;
        screenshot(shotName({name, code, appearance}));
        if (name == "narrow") {
          view_->scrollTo(100000);
          settle(800);
          screenshot(shotName({name, "end", code, appearance}));
        }
        TearDown();
      }
    }
  }
}

// The page of the recorded video with the longest description, in a window of a size people
// use, in two languages: nothing reaches past the window's edge (the action row wraps instead)
// and no two buttons lie over each other, before and after the comments load.
struct DetailInAWindow {
  std::string name;
  std::string language;
  int width, height;
};

void PrintTo(const DetailInAWindow& c, std::ostream* out) { *out << c.name; }

class DetailPageFitsItsWindow : public DetailPageWindow, public ::testing::WithParamInterface<DetailInAWindow> {};

TEST_P(DetailPageFitsItsWindow, NothingIsWiderThanTheWindow) {
  const DetailInAWindow& c = GetParam();
  for (const auto& d : *details)
    if (d.record && d.record->description &&
        d.record->description->size() > page_->record->description.value_or("").size())
      page_ = &d;
  SCOPED_TRACE(page_->id);
  cacheThumbnails(*page_);
  setLanguage(c.language);
  show(c.width, c.height);
  waitForRecord();
  ASSERT_EQ(window_->get_width(), c.width);
  ASSERT_EQ(window_->get_height(), c.height);
  iterateUntil([&] { return view_->playerArea().get_width() > 0; }, 20s);
  // Every "Up next" thumbnail keeps its placeholder's frame (128 by 72 with its border)
  // whatever its picture's own size, so no title column is narrowed by a larger picture. A
  // narrow window shows the column further down.
  std::vector<Gtk::Widget*> thumbnails;
  for (Gtk::Widget* row : widgetsOfClass(*view_, "detail-rec")) {
    const auto found = widgetsOfClass(*row, "native-image");
    if (row->get_mapped() && !found.empty()) thumbnails.push_back(found.front());
  }
  if (c.width >= 1080) {
    ASSERT_FALSE(thumbnails.empty());
  }
  iterateUntil([&] {
    return std::all_of(thumbnails.begin(), thumbnails.end(), [](Gtk::Widget* t) { return showsPicture(*t); });
  });
  settle(500);
  for (Gtk::Widget* t : thumbnails) {
    EXPECT_TRUE(showsPicture(*t));
    EXPECT_EQ(std::make_pair(t->get_width(), t->get_height()), std::make_pair(126, 70));
  }
  screenshot("detail-fit-" + c.name + ".png");
  EXPECT_EQ(NimbrelTest::widgetsPastTheWidth(*window_), std::vector<std::string>{});
  EXPECT_EQ(NimbrelTest::overlappingButtons(*window_), std::vector<std::string>{});
  EXPECT_LE(view_->playerArea().get_width(), c.width);
  loadComments();
  settle();
  view_->scrollTo(600);
  settle(800);
  screenshot("detail-fit-" + c.name + "-comments.png");
  EXPECT_EQ(NimbrelTest::widgetsPastTheWidth(*window_), std::vector<std::string>{});
  EXPECT_EQ(NimbrelTest::overlappingButtons(*window_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(WideAndNarrow, DetailPageFitsItsWindow,
                         ::testing::Values(DetailInAWindow{"1280x800_en", "english", 1280, 800},
                                           DetailInAWindow{"760x520_en", "english", 760, 520},
                                           DetailInAWindow{"1280x800_th", "thai", 1280, 800},
                                           DetailInAWindow{"760x520_th", "thai", 760, 520},
                                           // What the page gets of the main window at 760 by 520,
                                           // beside the sidebar and inside the content's margins.
                                           DetailInAWindow{"in_760x520_en", "english", 520, 460},
                                           DetailInAWindow{"in_760x520_de", "german", 520, 460}),
                         [](const auto& info) { return info.param.name; });

// How a detail page comes to the screen, as the window's ways of opening a video bring it.
struct Arrival {
  const char* name;
  // Built while the window shows another page (the search results, or Home when a browser
  // request arrives), then shown; otherwise built into the video page on screen, in place of
  // the page there (a clicked recommendation, autoplay at the end).
  bool builtBehind;
  // The record arrives before the page is shown (nobody looks at the window meanwhile).
  bool recordFirst;
  // Theater mode carried over from the page before.
  bool theater;
};

class DetailPageArrival : public DetailPageWindow, public ::testing::WithParamInterface<Arrival> {};

TEST_P(DetailPageArrival, ThePlayerHostGetsItsSizeAndThePlayerDraws) {
  const Arrival arrival = GetParam();
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title("Detail page");
  window_->set_default_size(1280, 800);
  auto* stack = Gtk::make_managed<Gtk::Stack>();
  auto* other = Gtk::make_managed<Gtk::Label>("another page");
  auto* videoBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  stack->add(*other, "other");
  stack->add(*videoBox, "video");
  window_->set_child(*stack);
  stack->set_visible_child(arrival.builtBehind ? "other" : "video");
  if (!arrival.builtBehind) {
    makeView();
    view_->set_vexpand(true);
    videoBox->append(*view_);
  }
  window_->present();
  settle(500);

  if (!arrival.builtBehind) {
    // GTK keeps a removed page alive while its focus bookkeeping still names it, and the
    // page's idle work reads its model: the model outlives the page, as in the window.
    videoBox->remove(*view_);
    view_ = nullptr;
    retired_ = std::move(rig_);
  }
  makeView();
  int draws = 0;
  player_->set_draw_func([&draws](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
    cr->set_source_rgb(0.2, 0.45, 0.8);
    cr->paint();
    ++draws;
  });
  if (arrival.theater) rig_->model->setPlayerTheaterMode(true);
  view_->set_vexpand(true);
  videoBox->append(*view_);
  rig_->model->player();
  // The page's own idle work runs before it is shown.
  settle(300);
  if (arrival.recordFirst) iterateUntil([&] { return rig_->model->metadata().has_value(); });
  stack->set_visible_child("video");
  // The page's width less its margins and the side column; all of it in theater mode.
  const int wanted = arrival.theater ? 1280 : 1280 - 48 - 336;
  iterateUntil([&] { return view_->playerArea().get_width() == wanted && draws > 0; }, 20s);
  EXPECT_EQ(view_->playerArea().get_width(), wanted) << arrival.name;
  EXPECT_GT(view_->playerArea().get_height(), 200) << arrival.name;
  EXPECT_GT(player_->get_width(), 200) << arrival.name;
  EXPECT_GT(draws, 0) << arrival.name;
  waitForRecord();
  screenshot(std::string("detail-arrival-") + arrival.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Ways, DetailPageArrival,
                         ::testing::Values(Arrival{"search", true, false, false}, Arrival{"click", false, false, false},
                                           Arrival{"inbox", true, true, false},
                                           Arrival{"autoplay", false, false, true}),
                         [](const ::testing::TestParamInfo<Arrival>& info) { return std::string(info.param.name); });

// The other languages, wide and light: every text of the page in the language chosen.
// The rings of `root`'s tree that are drawn.
int drawnRings(Gtk::Widget& root) {
  if (!root.get_mapped()) return 0;
  int rings = dynamic_cast<Views::CacheProgressRing*>(&root) ? 1 : 0;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling())
    rings += drawnRings(*child);
  return rings;
}

// How a page is left while its video caches: its window closed, or the page taken out of the
// window as the main window does when another page opens. The turning ring goes with the page
// without a critical (fatal in these tests).
struct Leaving {
  const char* name;
  bool closeWindow;
  std::optional<double> fraction;
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }

class LeavingWhileCaching : public DetailPageWindow, public ::testing::WithParamInterface<Leaving> {};

TEST_P(LeavingWhileCaching, TheRingGoesWithThePage) {
  status_.caching = true;
  status_.fraction = GetParam().fraction;
  show(1280, 800);
  waitForRecord();
  ASSERT_EQ(drawnRings(*view_), 1);
  screenshot(std::string("detail-caching-") + GetParam().name + ".png");
  if (GetParam().closeWindow) {
    window_->destroy();
    window_.reset();
  } else {
    window_->unset_child();
    view_ = nullptr;
    retired_ = std::move(rig_);
  }
  settle(500);
  if (window_) {
    EXPECT_EQ(window_->get_child(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingWhileCaching,
                         ::testing::Values(Leaving{"window_closed", true, std::nullopt},
                                           Leaving{"page_replaced", false, std::nullopt},
                                           Leaving{"page_replaced_at_a_fraction", false, 0.4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetailPageWindow, ScreenshotsInTheOtherLanguages) {
  for (const auto& [raw, code] : std::vector<std::pair<std::string, std::string>>{{"zhHant", "zh-Hant"},
                                                                                  {"japanese", "ja"},
                                                                                  {"korean", "ko"},
                                                                                  {"german", "de"},
                                                                                  {"spanish", "es"},
                                                                                  {"thai", "th"}}) {
    setLanguage(raw);
    setAppearance("light");
    show(1400, 900);
    waitForRecord();
    loadComments();
    settle();
    screenshot("detail-wide-" + code + "-light.png");
    TearDown();
  }
}

}  // namespace
