// The cards' pictures of Home and of a folder, drawn from the application's own web server in
// front of the platform's image hosts (a fake of them serving JPEG pictures, each of a colour of
// its own), under Xvfb on a session bus of its own with the real supervisor and server: every
// card of the recently watched and downloaded videos, the subscribed channel's avatar and every
// card of a folder shows its own picture, not the placeholder, and each came from the image
// hosts through the server.
#include "tests/app/views/app_run.hpp"
#include "tests/support/fake_images/fake_images.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <fstream>
#include <functional>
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

// A video of the library and the colour of its thumbnail. The colours stand far apart from one
// another and from the window's own (its blue accent, greys and the folder colours).
struct PictureVideo {
  std::string id, title;
  TestSupport::Colour colour;
};

const std::vector<PictureVideo> kWatched{{"pic0watch01", "Watched first", {230, 40, 160}},
                                         {"pic0watch02", "Watched second", {120, 210, 30}},
                                         {"pic0watch03", "Watched third", {245, 150, 20}}};
const PictureVideo kDownloaded{"pic0cache01", "Kept offline", {140, 60, 220}};
const std::vector<PictureVideo> kSaved{{"pic0saved01", "Saved first", {200, 30, 40}},
                                       {"pic0saved02", "Saved second", {240, 215, 40}},
                                       {"pic0saved03", "Saved third", {100, 60, 20}}};
const std::string kChannel = "UCpic000000000000000000a";
const std::string kAvatarPath = "/ytc/pictures-test-avatar";
const TestSupport::Colour kAvatarColour{40, 190, 230};
const std::string kFolder = "6F1C2D3E-4A5B-4C6D-8E7F-0000000000AA";

// At least this many pixels of a colour show a card's picture drawn: 60 % of the smallest
// thumbnail frame (a 220-point card at 16:9), and of the 72-point avatar's circle.
constexpr std::size_t kThumbnailPixels = 220 * 124 * 6 / 10;
constexpr std::size_t kAvatarPixels = 4000 * 6 / 10;
// JPEG and the scaling of a flat picture keep its colour within a few steps.
constexpr int kTolerance = 12;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The recently watched videos, one offline copy, one subscribed channel with an avatar of the
// channel picture host, and a folder of the saved videos.
void seedLibrary(const fs::path& home) {
  const fs::path root = home / "root";
  const double now = libraryNow();
  boost::json::array saved;
  for (std::size_t i = 0; i < kSaved.size(); ++i)
    saved.push_back({{"id", kSaved[i].id},
                     {"title", kSaved[i].title},
                     {"author", "Pictures"},
                     {"savedAt", now - 3600.0 * static_cast<double>(i)}});
  write(root / "favorites.json",
        boost::json::serialize(boost::json::object{
            {"folders", boost::json::array{{{"id", kFolder}, {"name", "Pictures"}, {"videos", saved}}}}}));
  const boost::json::object channel{
      {"id", kChannel},
      {"name", "Picture Channel"},
      {"avatarSource", "https://yt3.ggpht.com" + kAvatarPath + "=s176-c-k-c0x00ffffff-no-rj"},
      {"subscribedAt", now}};
  write(root / "subscriptions.json",
        boost::json::serialize(boost::json::object{{"channels", boost::json::array{channel}}}));
  const fs::path copy = root / "VideoCache" / kDownloaded.id;
  write(copy / "manifest.json", boost::json::serialize(boost::json::object{{"schemaVersion", 3},
                                                                           {"videoID", kDownloaded.id},
                                                                           {"title", kDownloaded.title},
                                                                           {"author", "Pictures"},
                                                                           {"authorID", kChannel},
                                                                           {"qualityHeight", 720},
                                                                           {"cachedAt", "2025-03-01T08:05:09Z"},
                                                                           {"byteCount", 1000},
                                                                           {"captions", boost::json::array{}}}));
  write(copy / "video.mp4", "x");
  write(copy / "player.html", "x");
  boost::json::array history;
  for (std::size_t i = 0; i < kWatched.size(); ++i)
    history.push_back(
        {{"id", kWatched[i].id}, {"title", kWatched[i].title}, {"watchedAt", now - 600.0 * static_cast<double>(i)}});
  Nimbrel::Platform::UserDefaults(home / "config" / "Nimbrel" / "defaults.json")
      .setJson("recentlyWatchedVideos", history);
}

bool xdo(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

class CardPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& video : kWatched) images_.add_thumbnail(video.id, video.colour);
    for (const auto& video : kSaved) images_.add_thumbnail(video.id, video.colour);
    images_.add_thumbnail(kDownloaded.id, kDownloaded.colour);
    images_.add_picture(kAvatarPath, kAvatarColour);
    seedLibrary(home_.path());
  }

  // How many pixels of the main window show `colour`.
  std::size_t shown(TestSupport::Colour colour) {
    const auto window = display_.refresh(window_).value_or(window_);
    return display_.pixelsNear(window, {colour.red, colour.green, colour.blue}, kTolerance);
  }
  // Polls `done` until it holds or a generous deadline passes; whether it held.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      app_->child().wait_for_output("\x01never\x01", 200ms);
    }
    return true;
  }
  // Waits until every picture of `videos` (and the avatar, when asked) is drawn, then expects
  // each drawn and fetched through the server from the image hosts.
  void expectDrawn(const std::vector<PictureVideo>& videos, bool avatar, const std::string& name) {
    const auto allDrawn = [&] {
      for (const auto& video : videos)
        if (shown(video.colour) < kThumbnailPixels) return false;
      return !avatar || shown(kAvatarColour) >= kAvatarPixels;
    };
    waitUntil(allDrawn);
    // The pointer off the cards: a card under it is drawn raised.
    xdo("mousemove " + std::to_string(window_.x + 5) + " " + std::to_string(window_.y + window_.height - 5));
    app_->child().wait_for_output("\x01never\x01", 500ms);
    display_.screenshot(artefacts() / ("card-pictures-" + name + ".png"));
    for (const auto& video : videos) {
      EXPECT_GE(shown(video.colour), kThumbnailPixels) << video.title << "'s picture is not drawn on " << name;
      EXPECT_GE(images_.thumbnail_requests(video.id), 1u) << video.title << "'s picture was not asked for";
    }
    if (avatar) {
      EXPECT_GE(shown(kAvatarColour), kAvatarPixels) << "the channel's avatar is not drawn on " << name;
      EXPECT_GE(images_.picture_requests(kAvatarPath), 1u) << "the channel's avatar was not asked for";
    }
  }

  NimbrelTest::TempFolder home_{"nimbrel-card-pictures"};
  TestSupport::FakeImages images_;
  XDisplay display_;
  std::unique_ptr<AppRun> app_;
  NimbrelTest::WindowGeometry window_;
};

TEST_F(CardPictures, HomeAndAFolderDrawEveryCardsOwnPicture) {
  app_ = std::make_unique<AppRun>(home_.path(), "english", "light", 0, 0, images_.environment());
  ASSERT_TRUE(app_->waitFor("first-frame 1280x800\n")) << app_->output();
  window_ = app_->mainWindow(display_);
  // As large as the screen: Home's three sections stand in view together.
  ASSERT_TRUE(xdo("windowsize " + std::to_string(window_.id) + " 1600 1000"));
  ASSERT_TRUE(waitUntil([&] {
    const auto now = display_.refresh(window_);
    return now && now->width == 1600 && now->height == 1000;
  }));
  window_ = *display_.refresh(window_);
  ASSERT_TRUE(app_->waitFor("state ready\n", kReadyLimit)) << app_->diagnosis();

  std::vector<PictureVideo> home = kWatched;
  home.push_back(kDownloaded);
  expectDrawn(home, true, "home");

  // The folder, first of the sidebar's folders.
  for (int attempt = 0; attempt < 3 && app_->count("show folder " + kFolder + "\n") == 0; ++attempt) {
    xdo("mousemove " + std::to_string(window_.x + 100) + " " + std::to_string(window_.y + 108) + " click 1");
    app_->waitFor("show folder " + kFolder + "\n", 10s);
  }
  ASSERT_EQ(app_->count("show folder " + kFolder + "\n"), 1u) << app_->output();
  expectDrawn(kSaved, false, "folder");

  display_.requestClose(window_);
  EXPECT_EQ(app_->child().wait(60s), 0) << app_->output();
}

}  // namespace
