// Picture in picture over a fake window and the virtual clock: the source it plays, the state
// it hands back to the page when the window closes (position and whether the user left it
// playing), its failures and the start timeout.
#include "app/player/picture_in_picture.hpp"

#include "app/translations/l10n.hpp"
#include "tests/app/player/detail_model_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Nimbrel;

namespace {

const std::string kId = "M4gD1WSo5mA";
const Platform::Url kServer = *Platform::Url::parse("http://127.0.0.1:38473");

// The fixture's factory passes `window_` as `self`, so constructing a window publishes its raw
// pointer to the test while PictureInPicture owns the object. A later window overwrites the
// pointer, so tests that compare two windows must save the first. The fake emits no signals of its
// own: the test emits started, failed and closed itself.
class FakeWindow final : public PictureInPicturePlayer {
 public:
  explicit FakeWindow(FakeWindow*& self) { self = this; }
  void open(const std::string& uri, const WebPlaybackState& start) override {
    opened = uri;
    startState = start;
  }
  void seek(double seconds) override { seeks.push_back(seconds); }
  void play(double volume) override {
    isPlaying = true;
    playVolumes.push_back(volume);
  }
  double position() const override { return at; }
  bool playing() const override { return isPlaying; }
  void pause() override {
    isPlaying = false;
    ++pauses;
  }
  // `closed` can be read only while the window exists; `closeSeen` points to a flag outside it,
  // for tests that destroy the owner before they look.
  void close() override {
    closed = true;
    if (closeSeen) *closeSeen = true;
  }

  std::string opened;
  WebPlaybackState startState;
  // NAN means the window has no position to report; the state handed back then carries the start
  // time instead.
  double at = NAN;
  // Starts as true, so a window opened for a paused page has to be paused explicitly once it has
  // started.
  bool isPlaying = true;
  int pauses = 0;
  std::vector<double> seeks;
  std::vector<double> playVolumes;
  bool closed = false;
  bool* closeSeen = nullptr;
};

// The container defaults to mp4, the one these tests expect to be playable; pass "webm" for a
// stream that must be skipped.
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
  // The lambdas read the fixture's members at call time, so a test may change `cachedFile_` or
  // `answerID_` between two requests and the next request sees the new value.
  PictureInPictureTest() {
    rig_.open(kId, {}, {});
    rig_.model->player();  // the page exists, as it does once the player shows
    pip_ = std::make_unique<PictureInPicture>(
        *rig_.model, PictureInPicture::Services{[this](const std::string&) { return cachedFile_; }, kServer,
                                                [this] { return std::make_unique<FakeWindow>(window_); }, rig_.clock,
                                                [this](std::string id, AppLanguage, const Platform::Cancellation& c) {
                                                  return fetchRecord(std::move(id), c);
                                                }});
  }

  // The server's full record of the video (or of `answerID_`), once the test lets it go.
  Platform::Task<VideoMetadata> fetchRecord(std::string id, const Platform::Cancellation& cancellation) {
    // Counted before the first suspension, so fetches that later fail or are cancelled are counted
    // too.
    ++fetches_;
    co_await Platform::yieldToMainLoop();
    // While the record is held, each round gives the main loop a turn; without the yield the test
    // could never run on to release it. The check lets a cancelled fetch leave although
    // `holdRecord_` is still set.
    while (holdRecord_) {
      cancellation.check();
      co_await Platform::yieldToMainLoop();
    }
    // Three outcomes: no `answerID_` fails the fetch, "same" answers with the requested id, and
    // another value answers with the record of a different video.
    if (!answerID_) throw std::runtime_error("offline");
    VideoMetadata record;
    record.videoId = *answerID_ == "same" ? id : *answerID_;
    record.title = "Full record";
    record.recommendedVideos.emplace();
    // The address is relative, so the window can only open it once it has been resolved against
    // `kServer`.
    record.formatStreams = {format("/latest_version?id=x&itag=18", "360p", 500)};
    co_return record;
  }

  // Volume 0.5, rate 1.25 and unmuted are fixed here and come back as the last three values of the
  // expected `finishScript` states. `std::to_string` writes 42.5 as 42.500000, which is still a
  // valid JSON number.
  void request(double time, bool playing) {
    rig_.model->receivePlaybackMessage(R"({"action":"pictureInPicture","state":{"currentTime":)" +
                                           std::to_string(time) + R"(,"shouldPlay":)" + (playing ? "true" : "false") +
                                           R"(,"muted":false,"volume":0.5,"playbackRate":1.25}})",
                                       true, rig_.model->route().embedURL.string());
  }
  // Moves the virtual clock on by `seconds` in poll steps, letting the waits run.
  void pass(double seconds) {
    // Time moves in whole steps of 0.1, so pass(0.3) makes three steps. One large advance would
    // give the polling a single sample where the tests need several.
    for (double t = 0; t < seconds; t += 0.1) {
      rig_.clock.advance(0.1);
      // Coroutines woken by the new time need some turns to run and to start their next wait
      // before the clock moves again.
      turns(4);
    }
  }
  static void turns(int n) {
    // The idle source is always ready, so the loop never blocks when nothing else is pending. With
    // n = 4 the predicate ends the run at its fourth check. The source must be removed afterwards,
    // or it would keep the default loop busy in later tests.
    guint ticker = g_idle_add([](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    Platform::iterateMainLoopUntil([&] { return --n <= 0; });
    g_source_remove(ticker);
  }
  std::string lastScript() const { return rig_.page->scripts.empty() ? "" : rig_.page->scripts.back(); }

  NimbrelTest::DetailModelRig rig_;
  int fetches_ = 0;
  bool holdRecord_ = false;
  // Empty stands for an unreachable server, which is the state each test starts in.
  std::optional<std::string> answerID_;
  std::optional<std::filesystem::path> cachedFile_;
  FakeWindow* window_ = nullptr;
  // Declared last so that it is destroyed first: its services capture `this` and use the rig,
  // `cachedFile_` and `window_`.
  std::unique_ptr<PictureInPicture> pip_;
};

TEST(PictureInPictureSourceTest, PlaysTheCopyElseTheServersOwnStreamAndNothingElse) {
  VideoMetadata record;
  record.videoId = kId;
  // The local copy wins even though the record has no streams at all, and the space in its path is
  // percent-encoded.
  EXPECT_EQ(pictureInPictureSource(std::filesystem::path("/data/cache/a b.mp4"), record, kServer).uri,
            "file:///data/cache/a%20b.mp4");
  // Without any record the message asks for a retry; a record without a usable stream gets a
  // different message, as trying again would not help.
  EXPECT_EQ(pictureInPictureSource(std::nullopt, std::nullopt, kServer).message, "暂时无法准备画中画，请稍后重试。");
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).message, "当前视频没有可用于画中画的兼容播放源。");

  // The container is decided before the quality: 1080p is webm and drops out, and of the two mp4
  // streams 720p at 900 beats 360p at 500, so itag 22 is expected.
  record.formatStreams = {format("/latest_version?id=x&itag=18", "360p", 500),
                          format("/latest_version?id=x&itag=22", "720p", 900),
                          format("/latest_version?id=x&itag=43", "1080p", 2000, "webm")};
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).uri,
            "http://127.0.0.1:38473/latest_version?id=x&itag=22");
  // Another host than the local server's or the media hosts' is never played.
  record.formatStreams = {format("https://evil.example/v.mp4", "720p", 900)};
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).uri, std::nullopt);
  // The host matches but port 9 is not the server's 38473, so the address is refused; host and
  // port have to match together.
  record.formatStreams = {format("http://127.0.0.1:9/v.mp4", "720p", 900)};
  EXPECT_EQ(pictureInPictureSource(std::nullopt, record, kServer).uri, std::nullopt);

  struct Case {
    std::string url;
    bool playable;
  };
  // A media host needs https and a real dot before the domain: a plain suffix test would accept
  // `evilgooglevideo.com`, and a prefix test `googlevideo.com.evil.example`. `localhost` is
  // refused although it usually names the same machine, because the server is known as 127.0.0.1.
  const Case cases[] = {{"http://127.0.0.1:38473/videoplayback?x=1", true},
                        {"https://rr1---sn-abc.googlevideo.com/videoplayback", true},
                        {"http://rr1---sn-abc.googlevideo.com/videoplayback", false},
                        {"https://googlevideo.com.evil.example/v", false},
                        {"https://evilgooglevideo.com/v", false},
                        {"http://127.0.0.1:80/v", false},
                        {"http://localhost:38473/v", false}};
  for (const Case& c : cases)
    EXPECT_EQ(isPlayableMediaAddress(*Platform::Url::parse(c.url), kServer), c.playable) << c.url;
}

TEST(PictureInPictureStartTimeTest, TheEndStartsFromTheBeginning) {
  struct Case {
    double requested, duration, want;
  };
  // With a duration of 30, 29.99 counts as the end and 29.9 does not, so the margin lies between
  // 0.01 and 0.1 seconds. A NAN or infinite duration has no end to compare with and keeps the
  // request, while a NAN or negative request becomes 0.
  const Case cases[] = {{12.5, 30, 12.5}, {30, 30, 0},       {29.99, 30, 0},         {31, 30, 0},  {29.9, 30, 29.9},
                        {0, 30, 0},       {12.5, NAN, 12.5}, {12.5, INFINITY, 12.5}, {NAN, 30, 0}, {-1, 30, 0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(pictureInPictureStartTime(c.requested, c.duration), c.want) << c.requested << " of " << c.duration;
}

// A time link while the window plays moves the window's player and starts it at the page's
// volume (silent for a muted page); the page is asked for nothing and no seek waits for it.
TEST_F(PictureInPictureTest, ASeekWhileTheWindowPlaysMovesTheWindowsPlayer) {
  cachedFile_ = "/tmp/copy.mp4";
  request(10, false);
  window_->signal_started().emit();
  // The page asked with `shouldPlay` false, so the start pauses the window; the seek below has to
  // bring it back to playing.
  EXPECT_EQ(window_->pauses, 1);
  // Taken after the start, which itself sends the page a script, so that only scripts caused by
  // the seek would change the count.
  const std::size_t scripts = rig_.page->scripts.size();
  rig_.model->seekPlayback(75.0, true);
  EXPECT_EQ(window_->seeks, std::vector<double>{75.0});
  EXPECT_EQ(window_->playVolumes, std::vector<double>{0.5});
  EXPECT_FALSE(rig_.model->pendingSeekRequest());
  EXPECT_EQ(rig_.page->scripts.size(), scripts);
  rig_.model->seekPlayback(20.0, false);
  EXPECT_EQ(window_->seeks, (std::vector<double>{75.0, 20.0}));
  EXPECT_EQ(window_->playVolumes.size(), 1u) << "a seek without play does not start it";
  // Gives the polling a few samples of a playing window, so the state handed back says playing
  // although the page had asked for a paused start.
  pass(0.3);
  window_->at = 21;
  window_->signal_closed().emit();
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({21, true, false, 0.5, 1.25}, ""));

  // Once the window has closed the page seeks again.
  rig_.model->seekPlayback(30.0, true);
  // Still two: the closed window gets no further seek, and the request is kept for the page
  // instead.
  EXPECT_EQ(window_->seeks.size(), 2u);
  EXPECT_EQ(rig_.model->pendingSeekRequest(), std::make_pair(30.0, true));

  // A muted page's window plays silent; a seek before the window started plays it once it has.
  rig_.model->receivePlaybackMessage(
      R"({"action":"pictureInPicture","state":{"currentTime":5,"shouldPlay":false,"muted":true,"volume":0.8,)"
      R"("playbackRate":1}})",
      true, rig_.model->route().embedURL.string());
  // This is a new window with empty lists. The seek calls play at once, with 0 because the page is
  // muted despite its volume of 0.8, and it replaces the paused start, so the started signal no
  // longer pauses.
  rig_.model->seekPlayback(40.0, true);
  EXPECT_EQ(window_->playVolumes, std::vector<double>{0});
  window_->signal_started().emit();
  EXPECT_EQ(window_->pauses, 0);
}

TEST_F(PictureInPictureTest, ClosingTheWindowHandsBackItsPositionAndPlayState) {
  cachedFile_ = "/tmp/copy.mp4";
  request(42.5, true);
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(window_->opened, "file:///tmp/copy.mp4");
  EXPECT_EQ(window_->startState.currentTime, 42.5);
  window_->signal_started().emit();
  EXPECT_EQ(lastScript(), "window.tessarySetPictureInPictureState?.('active')");
  EXPECT_EQ(window_->pauses, 0);
  // Builds up a run of playing samples, against which the single paused one that follows is
  // weighed.
  pass(1);
  // One paused sample just before the close does not flip the intent.
  window_->isPlaying = false;
  pass(0.1);
  window_->at = 61.25;
  window_->signal_closed().emit();
  EXPECT_TRUE(window_->closed);
  EXPECT_FALSE(pip_->running());
  // Position 61.25 comes from the window at the moment of closing, and the play state stays true.
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({61.25, true, false, 0.5, 1.25}, ""));
}

TEST_F(PictureInPictureTest, PausedInTheWindowThenClosedHandsBackPausedAndTheStartTimeWithoutAPosition) {
  cachedFile_ = "/tmp/copy.mp4";
  request(10, true);
  window_->signal_started().emit();
  window_->isPlaying = false;
  // Six paused samples are enough to count as the user's pause, where the single one in the test
  // above was not. `at` was never set, so the start time 10 is handed back.
  pass(0.6);
  window_->signal_closed().emit();
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({10, false, false, 0.5, 1.25}, ""));
}

TEST_F(PictureInPictureTest, APausedPageStartsTheWindowPausedAndASecondRequestIsIgnored) {
  cachedFile_ = "/tmp/copy.mp4";
  request(5, false);
  FakeWindow* first = window_;
  request(9, true);
  // A second window would have overwritten `window_`, so an unchanged pointer shows that none was
  // made.
  EXPECT_EQ(window_, first);
  window_->signal_started().emit();
  // The pause also proves that the first request's paused state was kept; the second one asked to
  // play.
  EXPECT_EQ(window_->pauses, 1);
}

TEST_F(PictureInPictureTest, FailuresAndTheTimeoutHandBackTheInitialStateWithAMessage) {
  request(3, true);  // no copy, no record, and the server cannot give one
  // The fetch yields once before it throws, so the failure reaches the page only after some turns
  // of the loop.
  turns(4);
  EXPECT_EQ(lastScript(),
            PictureInPicture::finishScript({3, true, false, 0.5, 1.25}, L10n::t("暂时无法准备画中画，请稍后重试。")));
  EXPECT_FALSE(pip_->running());

  cachedFile_ = "/tmp/copy.mp4";
  request(3, true);
  // The window's own error text is appended to the message, and the page gets back the state it
  // sent.
  window_->signal_failed().emit("no decoder");
  EXPECT_EQ(lastScript(),
            PictureInPicture::finishScript({3, true, false, 0.5, 1.25}, L10n::t("画中画视频加载失败：no decoder")));

  request(4, true);
  // The window never reports a start. The session still runs after about 14.8 seconds and has
  // ended about half a second later, so the limit lies in between.
  pass(14.8);
  EXPECT_TRUE(pip_->running());
  pass(0.5);
  EXPECT_FALSE(pip_->running());
  EXPECT_EQ(lastScript(),
            PictureInPicture::finishScript({4, true, false, 0.5, 1.25}, L10n::t("画中画启动超时，请稍后重试。")));
}

TEST_F(PictureInPictureTest, AStopRequestEndsTheSessionOrTellsThePageNothingRuns) {
  // With no session there is no state to hand back, yet the page still needs an answer, so it is
  // told that picture in picture is inactive.
  rig_.model->receivePlaybackMessage(R"("stopPictureInPicture")", true, rig_.model->route().embedURL.string());
  EXPECT_EQ(lastScript(), "window.tessarySetPictureInPictureState?.('inactive')");
  cachedFile_ = "/tmp/copy.mp4";
  request(7, true);
  // The window was opened but has not started, so the state handed back is the requested one, with
  // position 7.
  rig_.model->receivePlaybackMessage(R"("stopPictureInPicture")", true, rig_.model->route().embedURL.string());
  EXPECT_TRUE(window_->closed);
  EXPECT_EQ(lastScript(), PictureInPicture::finishScript({7, true, false, 0.5, 1.25}, ""));
}

TEST_F(PictureInPictureTest, TheModelsStopClosesTheWindowWithoutCallingThePage) {
  cachedFile_ = "/tmp/copy.mp4";
  request(7, true);
  window_->signal_started().emit();
  const std::size_t scripts = rig_.page->scripts.size();
  bool closed = false;
  // `pip_.reset()` destroys the window, so its own `closed` field cannot be read afterwards; this
  // local flag can.
  window_->closeSeen = &closed;
  rig_.model->stop();
  pip_.reset();
  EXPECT_TRUE(closed);
  // Unlike a close by the user or a stop from the page, stopping the model sends no finish script.
  EXPECT_EQ(rig_.page->scripts.size(), scripts);
}

TEST_F(PictureInPictureTest, AShortRecordIsCompletedFirstAndTheWindowPlaysTheFullRecordsStream) {
  // The preview supplies metadata that is not the full record, which is what forces a fetch before
  // a window can open.
  rig_.model->applyEmbeddedPlayerPreview(R"({"videoId":")" + kId + R"(","title":"Preview"})");
  ASSERT_TRUE(rig_.model->metadata());
  ASSERT_FALSE(rig_.model->hasFullMetadata());
  answerID_ = "same";
  holdRecord_ = true;
  request(8, true);
  request(9, true);  // ignored while the record is on its way
  turns(4);
  EXPECT_TRUE(pip_->preparing());
  EXPECT_EQ(window_, nullptr);
  holdRecord_ = false;
  // The released fetch needs turns to return its record, store it in the model and open the
  // window.
  turns(6);
  // One fetch and a start time of 8 show together that the request for 9 neither asked the server
  // again nor replaced the first.
  EXPECT_EQ(fetches_, 1);
  ASSERT_NE(window_, nullptr);
  EXPECT_EQ(window_->opened, "http://127.0.0.1:38473/latest_version?id=x&itag=18");
  EXPECT_EQ(window_->startState.currentTime, 8);
  // The page has the full record too.
  EXPECT_TRUE(rig_.model->hasFullMetadata());
  EXPECT_EQ(rig_.model->metadata()->title, "Full record");

  // With the full record held, a new request asks nothing of the server.
  window_->signal_closed().emit();
  // No turns follow this request: with the full record in the model the window opens within the
  // call, so `running()` is already true.
  request(12, true);
  EXPECT_EQ(fetches_, 1);
  EXPECT_TRUE(pip_->running());
}

TEST_F(PictureInPictureTest, ARecordOfAnotherVideoOrAStopEndsThePreparation) {
  // The server answers with a different id than the one asked for. Such a record must not be
  // played or stored in the model, so it ends like a failed fetch.
  answerID_ = "jNQXAC9IVRw";
  request(4, false);
  turns(6);
  EXPECT_EQ(window_, nullptr);
  EXPECT_FALSE(rig_.model->hasFullMetadata());
  EXPECT_EQ(lastScript(),
            PictureInPicture::finishScript({4, false, false, 0.5, 1.25}, L10n::t("暂时无法准备画中画，请稍后重试。")));

  // A stop while the record is on its way: no window, and the page only leaves its waiting.
  answerID_ = "same";
  holdRecord_ = true;
  request(5, true);
  turns(4);
  rig_.model->receivePlaybackMessage(R"("stopPictureInPicture")", true, rig_.model->route().embedURL.string());
  // Released only after the stop, to show that a record arriving late opens no window.
  holdRecord_ = false;
  turns(6);
  EXPECT_EQ(window_, nullptr);
  EXPECT_FALSE(pip_->preparing());
  // No window took over the playback, so the page gets the inactive state and not a finish script
  // with a position.
  EXPECT_EQ(lastScript(), "window.tessarySetPictureInPictureState?.('inactive')");
}

TEST_F(PictureInPictureTest, TheWindowCountsWatchTimeAndThePageDoesNotMeanwhile) {
  const std::string embed = rig_.model->route().embedURL.string();
  // Sends a sample as the page would, with the current load generation, so that it is not left out
  // merely for belonging to an earlier load.
  const auto pageSample = [&](double position) {
    rig_.model->receivePlaybackMessage(R"({"action":"watchTime","generation":)" +
                                           std::to_string(rig_.model->playerLoadGeneration()) + R"(,"position":)" +
                                           std::to_string(position) + R"(,"rate":1,"playing":true})",
                                       true, embed);
  };
  rig_.model->receivePlaybackMessage(R"("playing")", true, embed);
  cachedFile_ = "/tmp/copy.mp4";
  request(20, true);
  window_->signal_started().emit();
  window_->at = 20;
  // Two seconds of playback at the page's rate 1.25; the page keeps sampling meanwhile.
  for (int step = 0; step < 20; ++step) {
    // At rate 1.25, 0.1 seconds of clock time move the position by 0.125. Twenty steps cover 2.5
    // seconds of video but 2 seconds of watching, and the record must show 2.
    window_->at += 0.125;
    // If these samples counted as well, the total would come out near 4 and miss the tolerance
    // below.
    pageSample(20 + 0.1 * step);
    rig_.clock.advance(0.1);
    turns(4);
  }
  ASSERT_EQ(rig_.watchTime.records().size(), 1u);
  EXPECT_NEAR(rig_.watchTime.records()[0].seconds, 2, 0.15);
  // While the window plays, the time is only gathered in memory; the close further down brings
  // this to 0.
  EXPECT_GT(rig_.watchTime.unsavedSeconds(), 0);
  // A seek in the window credits nothing; closing it credits the last stretch and writes.
  window_->at = 100;
  rig_.clock.advance(0.1);
  turns(4);
  const double before = rig_.watchTime.records()[0].seconds;
  // 0.125 of video at rate 1.25 is 0.1 seconds of watching. No turns run between the advance and
  // the close, so the closing itself has to credit this stretch.
  window_->at += 0.125;
  rig_.clock.advance(0.1);
  window_->signal_closed().emit();
  EXPECT_NEAR(rig_.watchTime.records()[0].seconds, before + 0.1, 0.01);
  EXPECT_EQ(rig_.watchTime.unsavedSeconds(), 0);

  // Back in the page, its samples count again, from a fresh start.
  pageSample(101);
  rig_.clock.advance(1);
  pageSample(102);
  EXPECT_NEAR(rig_.watchTime.records()[0].seconds, before + 1.1, 0.01);
}

}  // namespace
