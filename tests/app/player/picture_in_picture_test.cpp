// Picture in picture over a fake window and the virtual clock: the source it plays, the state
// it hands back to the page when the window closes (position and whether the user left it
// playing), its failures and the start timeout.
#include "app/player/picture_in_picture.hpp"

#include "app/services/l10n.hpp"
#include "tests/app/player/detail_model_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nimbrel;

namespace {

const std::string kId = "M4gD1WSo5mA";
const Platform::Url kServer = *Platform::Url::parse("http://127.0.0.1:38473");

class FakeWindow final : public PictureInPicturePlayer {
 public:
  explicit FakeWindow(FakeWindow*& self) { self = this; }
  void open(const std::string& uri, const WebPlaybackState& start, Events events) override {
    opened = uri;
    startState = start;
    this->events = std::move(events);
  }
  double position() const override { return at; }
  bool playing() const override { return isPlaying; }
  void pause() override {
    isPlaying = false;
    ++pauses;
  }
  void close() override {
    closed = true;
    if (closeSeen) *closeSeen = true;
  }

  std::string opened;
  WebPlaybackState startState;
  Events events;
  double at = NAN;
  bool isPlaying = true;
  int pauses = 0;
  bool closed = false;
  bool* closeSeen = nullptr;
};

VideoFormat format(std::string url, std::string label, std::int64_t bitrate, std::string container = "mp4") {
  VideoFormat f;
  f.url = std::move(url);
  f.qualityLabel = std::move(label);
  f.bitrate = bitrate;
  f.container = std::move(container);
  return f;
}

class PictureInPictureTest : public ::testing::Test {
 protected:
  PictureInPictureTest() {
    rig_.open(kId, {}, {});
    rig_.model->player();  // the page exists, as it does once the player shows
    pip_ = std::make_unique<PictureInPicture>(
        *rig_.model, PictureInPicture::Services{[this](const std::string&) { return cachedFile_; }, kServer,
                                                [this] { return std::make_unique<FakeWindow>(window_); }, rig_.clock});
  }

  void request(double time, bool playing) {
    rig_.model->receivePlaybackMessage(R"({"action":"pictureInPicture","state":{"currentTime":)" + std::to_string(time) +
                                           R"(,"shouldPlay":)" + (playing ? "true" : "false") +
                                           R"(,"muted":false,"volume":0.5,"playbackRate":1.25}})",
                                       true, rig_.model->route().embedURL.string());
  }
  // Moves the virtual clock on by `seconds` in poll steps, letting the waits run.
  void pass(double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      rig_.clock.advance(0.1);
      turns(4);
    }
  }
  static void turns(int n) {
    guint ticker = g_idle_add([](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    Platform::iterateMainLoopUntil([&] { return --n <= 0; });
    g_source_remove(ticker);
  }
  std::string lastScript() const { return rig_.page->scripts.empty() ? "" : rig_.page->scripts.back(); }

  NimbrelTest::DetailModelRig rig_;
  std::optional<std::filesystem::path> cachedFile_;
  FakeWindow* window_ = nullptr;
  std::unique_ptr<PictureInPicture> pip_;
};

TEST(PictureInPictureSourceTest, PlaysTheCopyElseTheServersOwnStreamAndNothingElse) {
  VideoMetadata record;
  record.videoId = kId;
  EXPECT_EQ(pictureInPictureSource(std::filesystem::path("/data/cache/a b.mp4"), record, kServer).uri,
            "file:///data/cache/a%20b.mp4");
  EXPECT_EQ(pictureInPictureSource(std::nullopt, std::nullopt, kServer).message, "暂时无法准备画中画，请稍后重试。");
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).message, "当前视频没有可用于画中画的兼容播放源。");

  record.formatStreams = {format("/latest_version?id=x&itag=18", "360p", 500), format("/latest_version?id=x&itag=22", "720p", 900),
                          format("/latest_version?id=x&itag=43", "1080p", 2000, "webm")};
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).uri, "http://127.0.0.1:38473/latest_version?id=x&itag=22");
  // Another host than the local server's or the media hosts' is never played.
  record.formatStreams = {format("https://evil.example/v.mp4", "720p", 900)};
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).uri, std::nullopt);
  record.formatStreams = {format("http://127.0.0.1:9/v.mp4", "720p", 900)};
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).uri, std::nullopt);

  struct Case {
    std::string url;
    bool playable;
  };
  const Case cases[] = {{"http://127.0.0.1:38473/videoplayback?x=1", true},
                        {"https://rr1---sn-abc.googlevideo.com/videoplayback", true},
                        {"http://rr1---sn-abc.googlevideo.com/videoplayback", false},
                        {"https://googlevideo.com.evil.example/v", false},
                        {"https://evilgooglevideo.com/v", false},
                        {"http://127.0.0.1:80/v", false},
                        {"http://localhost:38473/v", false}};
  for (const Case& c : cases) EXPECT_EQ(isPlayableMediaAddress(*Platform::Url::parse(c.url), kServer), c.playable) << c.url;
}

TEST_F(PictureInPictureTest, ClosingTheWindowHandsBackItsPositionAndPlayState) {
  cachedFile_ = "/tmp/copy.mp4";
  request(42.5, true);
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(window_->opened, "file:///tmp/copy.mp4");
  EXPECT_EQ(window_->startState.currentTime, 42.5);
  window_->events.started();
  EXPECT_EQ(lastScript(), "window.tessarySetPictureInPictureState?.('active')");
  EXPECT_EQ(window_->pauses, 0);
  pass(1);
  // One paused sample just before the close does not flip the intent.
  window_->isPlaying = false;
  pass(0.1);
  window_->at = 61.25;
  window_->events.closed();
  EXPECT_TRUE(window_->closed);
  EXPECT_FALSE(pip_->running());
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({61.25, true, false, 0.5, 1.25}, ""));
}

TEST_F(PictureInPictureTest, PausedInTheWindowThenClosedHandsBackPausedAndTheStartTimeWithoutAPosition) {
  cachedFile_ = "/tmp/copy.mp4";
  request(10, true);
  window_->events.started();
  window_->isPlaying = false;
  pass(0.6);
  window_->events.closed();
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({10, false, false, 0.5, 1.25}, ""));
}

TEST_F(PictureInPictureTest, APausedPageStartsTheWindowPausedAndASecondRequestIsIgnored) {
  cachedFile_ = "/tmp/copy.mp4";
  request(5, false);
  FakeWindow* first = window_;
  request(9, true);
  EXPECT_EQ(window_, first);
  window_->events.started();
  EXPECT_EQ(window_->pauses, 1);
}

TEST_F(PictureInPictureTest, FailuresAndTheTimeoutHandBackTheInitialStateWithAMessage) {
  request(3, true);  // no copy and no record: nothing to play
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({3, true, false, 0.5, 1.25}, L10n::t("暂时无法准备画中画，请稍后重试。")));
  EXPECT_FALSE(pip_->running());

  cachedFile_ = "/tmp/copy.mp4";
  request(3, true);
  window_->events.failed("no decoder");
  EXPECT_EQ(lastScript(),
            PictureInPicture::finishScript({3, true, false, 0.5, 1.25}, L10n::t("画中画视频加载失败：no decoder")));

  request(4, true);
  pass(14.8);
  EXPECT_TRUE(pip_->running());
  pass(0.5);
  EXPECT_FALSE(pip_->running());
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({4, true, false, 0.5, 1.25}, L10n::t("画中画启动超时，请稍后重试。")));
}

TEST_F(PictureInPictureTest, AStopRequestEndsTheSessionOrTellsThePageNothingRuns) {
  rig_.model->receivePlaybackMessage(R"("stopPictureInPicture")", true, rig_.model->route().embedURL.string());
  EXPECT_EQ(lastScript(), "window.tessarySetPictureInPictureState?.('inactive')");
  cachedFile_ = "/tmp/copy.mp4";
  request(7, true);
  rig_.model->receivePlaybackMessage(R"("stopPictureInPicture")", true, rig_.model->route().embedURL.string());
  EXPECT_TRUE(window_->closed);
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({7, true, false, 0.5, 1.25}, ""));
}

TEST_F(PictureInPictureTest, TheModelsStopClosesTheWindowWithoutCallingThePage) {
  cachedFile_ = "/tmp/copy.mp4";
  request(7, true);
  window_->events.started();
  const std::size_t scripts = rig_.page->scripts.size();
  bool closed = false;
  window_->closeSeen = &closed;
  rig_.model->stop();
  pip_.reset();
  EXPECT_TRUE(closed);
  EXPECT_EQ(rig_.page->scripts.size(), scripts);
}

}  // namespace
