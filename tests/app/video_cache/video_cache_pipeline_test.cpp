/*
 * Exercises video caching from single media operations up to the complete store, with real media
 * files and a loopback HTTP host. The first tests call the timing, mux and export functions
 * directly. The later ones use a fixture whose session redirects the store's requests to the
 * loopback host, so that a run covers download, mux, captions and index. A run advances on the
 * main loop: the test registers its routes, starts the run, iterates the loop until the store
 * stops caching, and then compares the store's maps with the folder on disk.
 */
#include "app/video_cache/video_cache_store.hpp"

#include "app/api/video_api.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/video_cache/detail_video_cache.hpp"
#include "app/video_cache/video_cache_media.hpp"
#include "tests/app/run_task.hpp"
#include "tests/app/video_cache/media_host.hpp"
#include "tests/app/video_cache/test_media.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace Nimbrel {
namespace {

namespace fs = std::filesystem;
using NimbrelTest::MediaHost;
using NimbrelTest::testMedia;
using NimbrelTest::TestMedia;

// Returns the bytes behind a shared pointer so that a request handler can capture them by value
// and keep them alive after the function that registered it has returned, without a copy of the
// file for each handler.
std::shared_ptr<const std::string> bytesOf(const fs::path& file) {
  return std::make_shared<const std::string>(NimbrelTest::contentOf(file));
}

// The kind is an ffmpeg stream specifier placed after the input number, so "a" becomes the map
// "0:a" and selects the sound. The copy goes to a scratch folder, and its content is not looked
// at: success alone is the answer.
bool hasTrack(const fs::path& file, const char* kind) {
  NimbrelTest::TempFolder scratch;
  // A stream copy of one kind of track fails when there is none.
  try {
    NimbrelTest::ffmpeg(
        {"-i", file.string(), "-map", std::string("0:") + kind, "-c", "copy", (scratch / "t.mp4").string()});
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// The file is named by a pointer to a member of TestMedia, so the table can be written without the
// files themselves. The test body resolves it against testMedia() when it runs.
struct TimingCase {
  std::string name;
  fs::path TestMedia::*file;
  double plain;
  double corrected;
};

class MeasuredDurations : public ::testing::TestWithParam<TimingCase> {};

TEST_P(MeasuredDurations, FollowTheSamplesAndCutAConfirmedStretchedTail) {
  const Platform::Cancellation cancellation;
  const fs::path& file = testMedia().*(GetParam().file);
  // The second argument switches the correction of a stretched tail on. Both modes are measured on
  // the same file, so a case states what the correction changes: 8 s to 4 s for the legacy file,
  // nothing for a file with a regular tail.
  EXPECT_NEAR(VideoCacheMediaTiming::duration(file, false, cancellation), GetParam().plain, 0.02) << GetParam().name;
  EXPECT_NEAR(VideoCacheMediaTiming::duration(file, true, cancellation), GetParam().corrected, 0.02) << GetParam().name;
}

// In the muxed file the sound runs past the picture, yet 4 s is expected because the samples of
// the picture count. The two stretched files differ in their sound: with it the 8 s shrink to 4 s,
// without it nothing confirms the stretch and 8 s stay. Test names come from the index because
// GoogleTest does not accept the blanks and commas of the readable names.
INSTANTIATE_TEST_SUITE_P(Files, MeasuredDurations,
                         ::testing::Values(TimingCase{"picture", &TestMedia::picture, 4.0, 4.0},
                                           TimingCase{"muxed, sound longer", &TestMedia::muxed, 4.0, 4.0},
                                           TimingCase{"stretched tail with sound", &TestMedia::legacy, 8.0, 4.0},
                                           TimingCase{"stretched tail without sound", &TestMedia::legacyPictureOnly,
                                                      8.0, 8.0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The container's own length is a separate measure from the one the samples give. The muxed file
// shows the gap: 5 s here, where the table above expects 4 s from duration().
TEST(MediaTiming, AFileWithoutPictureIsRefused) {
  const Platform::Cancellation cancellation;
  EXPECT_THROW(VideoCacheMediaTiming::duration(testMedia().sound, false, cancellation), VideoCacheMediaError);
  EXPECT_NEAR(VideoCacheMediaTiming::containerDuration(testMedia().muxed), 5.0, 0.05);
  EXPECT_NEAR(VideoCacheMediaTiming::containerDuration(testMedia().legacy), 8.0, 0.05);
}

// The picture decides the length in both directions: longer sound is cut to 4 s, and shorter sound
// does not pull the result below 4 s. The second call passes an empty progress callback, which mux
// has to accept.
TEST(Mux, JoinsPictureAndSoundAsLongAsThePicture) {
  NimbrelTest::TempFolder folder;
  const Platform::Cancellation cancellation;
  std::vector<double> reports;
  VideoCacheWorker::mux(
      testMedia().picture, testMedia().sound, folder / "long.mp4", [&](double f) { reports.push_back(f); },
      cancellation);
  EXPECT_NEAR(VideoCacheMediaTiming::containerDuration(folder / "long.mp4"), 4.0, 0.05)
      << "sound cut at the picture's end";
  EXPECT_TRUE(hasTrack(folder / "long.mp4", "a"));
  ASSERT_FALSE(reports.empty());
  // Compared exactly and not with a tolerance: the end of the work is reported as 1.0 itself. The
  // count below makes sure that this value arrives once and is not repeated.
  EXPECT_EQ(reports.back(), 1.0);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), 1.0), 1);

  VideoCacheWorker::mux(testMedia().picture, testMedia().shortSound, folder / "short.mp4", {}, cancellation);
  EXPECT_NEAR(VideoCacheMediaTiming::containerDuration(folder / "short.mp4"), 4.0, 0.05);

  // Caught by hand because the kind of the failure matters as well as its type. ADD_FAILURE covers
  // the path on which nothing is thrown, which would otherwise pass unnoticed.
  try {
    VideoCacheWorker::mux(testMedia().sound, testMedia().sound, folder / "none.mp4", {}, cancellation);
    ADD_FAILURE() << "a sound file is no picture";
  } catch (const VideoCacheWorker::Failure& failure) {
    EXPECT_EQ(failure.kind(), VideoCacheWorker::Failure::Kind::missingTrack);
  }
  // A failed mux must not leave an output file behind that a later step could take for a finished
  // one.
  EXPECT_FALSE(fs::exists(folder / "none.mp4"));
}

// The legacy file lasts 8 s by its container and is cut to 4 s. Both measures of the result are
// checked, since a cut that changed only the declared length would still leave the samples at 8 s.
TEST(Export, CutsWithoutReencodingAndChecksTheResult) {
  NimbrelTest::TempFolder folder;
  const Platform::Cancellation cancellation;
  VideoCacheWorker::exportMedia(testMedia().legacy, 4.0, folder / "cut.mp4", {}, cancellation);
  EXPECT_NEAR(VideoCacheMediaTiming::containerDuration(folder / "cut.mp4"), 4.0, 0.05);
  EXPECT_NEAR(VideoCacheMediaTiming::duration(folder / "cut.mp4", false, cancellation), 4.0, 0.05);
  // Asking for a length the samples do not have fails the check of the written file.
  try {
    VideoCacheWorker::exportMedia(testMedia().picture, 6.0, folder / "long.mp4", {}, cancellation);
    ADD_FAILURE() << "a file of 4 s passed as 6 s";
  } catch (const VideoCacheWorker::Failure& failure) {
    EXPECT_EQ(failure.kind(), VideoCacheWorker::Failure::Kind::exportFailed);
  }
}

constexpr const char* kVideoID = "abcDEF123_-";
constexpr const char* kMediaHost = "rr1---sn-test.googlevideo.com";

// The cache over a loopback host that stands for both the media host and the local server.
class CacheStore : public ::testing::Test {
 protected:
  CacheStore() {
    VideoCacheSession::Options options;
    options.idleTimeout = std::chrono::seconds(5);
    // Rewrites an address to the loopback port and keeps its path and query. The media host's
    // "/videoplayback?itag=137" becomes "/direct/videoplayback?itag=137", while a URL of the local
    // server keeps its path as it is. The prefix lets one host tell the two origins apart in its
    // request log. The port is captured by value, so the function does not depend on the fixture.
    options.connectTo = [port = host_.port()](const std::string& url) {
      const auto parsed = Platform::Url::parse(url);
      const std::string prefix = parsed->host() == kMediaHost ? "/direct" : "";
      return "http://127.0.0.1:" + std::to_string(port) + prefix + parsed->path() +
             (parsed->query() ? "?" + *parsed->query() : "");
    };
    VideoCacheWorker::Settings settings;
    // Two delays mean two retries after the first try, which the test with wrong ranges counts as
    // three requests. They are short so that failing runs end quickly.
    settings.retryDelays = {std::chrono::milliseconds(10), std::chrono::milliseconds(10)};
    // A fixed clock, so that cachedAt can be compared with an exact number.
    settings.now = [] { return std::int64_t{1740816309}; };
    store_ = std::make_unique<VideoCacheStore>(
        root_.path() / "VideoCache", std::make_shared<VideoCacheSession>(options),
        [this](VideoCacheEntry entry) -> Platform::Task<void> {
          notified_.push_back(entry);
          co_return;
        },
        settings);
    // Records the progress at each change signal while the video has a progress entry. Signals
    // after the end of a run find no entry and add nothing.
    connection_ = store_->changed.connect([this] {
      const auto progress = store_->cachingProgress().find(kVideoID);
      if (progress != store_->cachingProgress().end()) progress_.push_back(progress->second);
    });
    host_.serve("/direct/videoplayback", nullptr);
  }
  // Members are destroyed in reverse order, so progress_ is gone before store_. Without the
  // disconnect, a signal sent while the store is being destroyed would reach a handler that writes
  // to a destroyed vector.
  ~CacheStore() override { connection_.disconnect(); }

  // Builds the record as JSON text and decodes it as an API answer would be, so that the caching
  // options come from the real decoder. The first caption points to a foreign host and is expected
  // to be refused; the second has a relative address. The declared lengths are the true sizes of
  // the test files.
  VideoMetadata metadata() const {
    const std::string local = "http://127.0.0.1:38473";
    // An empty label leaves the qualityLabel key out altogether, as for the sound format. The
    // types are raw strings whose backslashes reach the JSON text, where they escape the quotes
    // around the codec name.
    const auto format = [&](const char* itag, const char* label, const char* type, const char* container,
                            std::size_t size) {
      return std::string(R"({"url":")") + local + "/videoplayback?itag=" + itag + "&host=" + kMediaHost +
             R"(","type":")" + type + R"(","container":")" + container + R"(")" +
             (label[0] ? std::string(R"(,"qualityLabel":")") + label + "\"" : "") + R"(,"bitrate":1000,"clen":")" +
             std::to_string(size) + "\"}";
    };
    const std::string json =
        std::string(R"({"videoId":")") + kVideoID + R"(","title":"Clip <b>&","author":"Someone","authorId":"UC1",)" +
        R"("captions":[{"label":"Refused","language_code":"xx","url":"https://elsewhere.example/api/v1/captions/)" +
        kVideoID + R"(?label=x"},{"label":"English & \"friends\"","language_code":"en","url":"/api/v1/captions/)" +
        kVideoID + R"(?label=English"}],)" + R"("adaptiveFormats":[)" +
        format("137", "1080p", R"(video/mp4; codecs=\"avc1.640028\")", "mp4", pictureSize_) + "," +
        format("140", "", R"(audio/mp4; codecs=\"mp4a.40.2\")", "m4a", soundSize_) + "]}";
    return VideoAPI::decodeRecord<VideoMetadata>(json, Platform::JsonLimits{1 << 20, 32});
  }

  // Sets up the normal case, in which the sound has to change its source halfway through a run.
  // Tests that need another answer register their own handler for the same path after this call.
  void serveMedia() {
    const auto picture = bytesOf(testMedia().picture);
    const auto sound = bytesOf(testMedia().sound);
    // Direct addresses: the picture is there, the sound is refused and comes from the relay.
    host_.handle("/direct/videoplayback", [picture](const MediaHost::Request& request) {
      if (request.target.find("itag=140") != std::string::npos) return MediaHost::Answer{403, {}, "no"};
      return MediaHost::ranged(request, *picture);
    });
    host_.handle("/companion/videoplayback",
                 [sound](const MediaHost::Request& request) { return MediaHost::ranged(request, *sound); });
    host_.handle("/api/v1/captions/" + std::string(kVideoID), [](const MediaHost::Request&) {
      return MediaHost::Answer{200, {{"Content-Type", "text/vtt"}}, "WEBVTT\n\n00:00.000 --> 00:02.000\nHello\n"};
    });
  }

  // Starts a run and waits for its end, whether it succeeds or fails, so callers check errors()
  // themselves. The run must be registered as soon as cache() returns; otherwise the wait would
  // end before anything had happened. A failed ASSERT_TRUE leaves only this helper, and the
  // calling test goes on.
  void cacheAndWait() {
    store_->cache(metadata(), metadata().cacheOptions().at(0));
    ASSERT_TRUE(store_->isCaching(kVideoID));
    Platform::iterateMainLoopUntil([&] { return !store_->isCaching(kVideoID); });
  }

  // Lists the names that begin with a dot, which is how working folders such as ".staging-" and
  // ".backup-" are named. An empty list after a run means that none was left.
  std::vector<std::string> hiddenItems() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(store_->rootDirectory()))
      if (item.path().filename().string().front() == '.') names.push_back(item.path().filename());
    return names;
  }

  // The folder and the host are declared before the store and therefore outlive it.
  NimbrelTest::TempFolder root_;
  MediaHost host_;
  std::unique_ptr<VideoCacheStore> store_;
  std::vector<VideoCacheEntry> notified_;
  std::vector<double> progress_;
  sigc::connection connection_;
  std::size_t pictureSize_ = fs::file_size(testMedia().picture);
  std::size_t soundSize_ = fs::file_size(testMedia().sound);
};

TEST_F(CacheStore, CachesPictureAndSoundInRangesMuxedWithCaptionsAndAnIndex) {
  serveMedia();
  cacheAndWait();
  // The streamed part is evaluated only when the assertion fails, so begin() is not dereferenced
  // on an empty map.
  ASSERT_TRUE(store_->errors().empty()) << store_->errors().begin()->second;
  ASSERT_EQ(store_->entries().size(), 1u);
  const VideoCacheEntry& entry = store_->entries().at(kVideoID);
  const fs::path folder = store_->rootDirectory() / kVideoID;
  EXPECT_EQ(entry.schemaVersion, 3);
  EXPECT_EQ(entry.qualityHeight, 1080);
  EXPECT_EQ(entry.title, "Clip <b>&");
  EXPECT_EQ(entry.cachedAt, 1740816309);
  ASSERT_EQ(entry.captions.size(), 1u);
  EXPECT_EQ(entry.captions[0], (CachedVideoCaption{"English & \"friends\"", "en", "caption-1.vtt"}))
      << "the refused caption keeps its number";
  // The byte count covers the video and its captions, but neither the page nor the index.
  EXPECT_EQ(entry.byteCount,
            static_cast<std::int64_t>(fs::file_size(folder / "video.mp4") + fs::file_size(folder / "caption-1.vtt")));
  EXPECT_EQ(VideoCacheIndex::readEntry(folder), entry);
  // The cache folder is open to its owner alone. The mask drops the special bits, which are not
  // part of this rule.
  EXPECT_EQ(fs::status(store_->rootDirectory()).permissions() & fs::perms::all, fs::perms::owner_all);

  // Both streams came in ranges; the sound from the relay after the media host refused it.
  std::size_t pictureRanges = 0;
  for (const auto& request : host_.requests()) {
    if (request.path() == "/direct/videoplayback" && request.target.find("itag=137") != std::string::npos) {
      ASSERT_TRUE(request.header("range")) << request.target;
      ++pictureRanges;
    }
  }
  // Rounds up to whole ranges of 1 MiB. A picture of 1,572,864 bytes would give (1,572,864 +
  // 1,048,575) >> 20 = 2. The next check makes sure that the file is large enough to need more
  // than one range.
  EXPECT_EQ(pictureRanges, (pictureSize_ + (1 << 20) - 1) >> 20);
  EXPECT_GE(pictureRanges, 2u);
  EXPECT_EQ(host_.count("/companion/videoplayback"), 1u);

  const Platform::Cancellation cancellation;
  // The length by the samples and the length the container declares have to agree within the
  // worker's tolerance, the same condition whose violation leads to a rewrite in the single-stream
  // test.
  const double measured = VideoCacheMediaTiming::duration(folder / "video.mp4", false, cancellation);
  EXPECT_NEAR(measured, 4.0, 0.05);
  EXPECT_LT(std::fabs(VideoCacheMediaTiming::containerDuration(folder / "video.mp4") - measured),
            VideoCacheWorker::kTimingTolerance);
  EXPECT_TRUE(hasTrack(folder / "video.mp4", "a"));
  const std::string page = NimbrelTest::contentOf(folder / "player.html");
  EXPECT_NE(page.find(R"(label="English &amp; &quot;friends&quot;" srclang="en" src="caption-1.vtt")"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "source-video.mp4") || fs::exists(folder / "source-audio.m4a"));
  EXPECT_TRUE(hiddenItems().empty());

  ASSERT_FALSE(progress_.empty());
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  EXPECT_TRUE(store_->cachingProgress().empty());
  // The notification can arrive after the run has ended, so the loop has to be iterated once more
  // for it.
  Platform::iterateMainLoopUntil([&] { return !notified_.empty(); });
  EXPECT_EQ(notified_.at(0), entry);

  // The page and the files a player needs.
  EXPECT_EQ(store_->playerPageURL(kVideoID, "90"), "file://" + (folder / "player.html").string() + "#t=90");
  EXPECT_EQ(store_->playerPageURL(kVideoID, ""), "file://" + (folder / "player.html").string());
  EXPECT_TRUE(store_->isPlayerPage(*store_->playerPageURL(kVideoID, "12"), kVideoID));
  EXPECT_FALSE(store_->isPlayerPage(*store_->playerPageURL(kVideoID, "") + "?x=1", kVideoID));
  EXPECT_FALSE(store_->isPlayerPage("http://127.0.0.1:38473/embed/abcDEF123_-", kVideoID));
  EXPECT_FALSE(store_->isPlayerPage(*store_->playerPageURL(kVideoID, ""), "zzzzzzzzzzz"));
  EXPECT_EQ(store_->readAccessURL(kVideoID), folder);
  EXPECT_EQ(store_->totalByteCount(), entry.byteCount);

  // A later attempt that fails leaves the copy as it was and says why.
  host_.handle("/direct/videoplayback", [](const MediaHost::Request&) { return MediaHost::Answer{410, {}, "gone"}; });
  host_.handle("/companion/videoplayback", [](const MediaHost::Request&) {
    return MediaHost::Answer{410, {}, "gone"};
  });
  // The index text is kept from before the failing run, so that a rewrite with different content
  // would show.
  const std::string before = NimbrelTest::contentOf(folder / "manifest.json");
  cacheAndWait();
  EXPECT_EQ(store_->errors().at(kVideoID), "视频链接已失效或被拒绝访问，请重新打开视频后再试。");
  EXPECT_EQ(store_->entries().at(kVideoID), entry);
  EXPECT_EQ(NimbrelTest::contentOf(folder / "manifest.json"), before);
  EXPECT_TRUE(hiddenItems().empty());

  // The detail page reaches the same copy through its interface.
  StoreDetailVideoCache detail(*store_);
  EXPECT_EQ(detail.entry(kVideoID)->title, entry.title);
  EXPECT_EQ(detail.playerPage(kVideoID, "5")->pageURL, *store_->playerPageURL(kVideoID, "5"));
  EXPECT_EQ(detail.playerPage(kVideoID, std::nullopt)->folder, folder);
  EXPECT_TRUE(detail.isPlayerPage(*store_->playerPageURL(kVideoID, "5"), kVideoID));
  EXPECT_FALSE(detail.playerPage("zzzzzzzzzzz", std::nullopt));

  // Removal also clears the error that the failed attempt left for this video. The reference
  // "entry" points into the store's map and must not be read from here on.
  EXPECT_TRUE(detail.remove(kVideoID));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(store_->entries().empty() && store_->errors().empty());
  EXPECT_EQ(store_->totalByteCount(), 0);
  EXPECT_FALSE(store_->playerPageURL(kVideoID, std::nullopt));
}

TEST_F(CacheStore, ASoundHostThatAnswersWrongRangesFailsTheRunAfterThePictureAndLeavesNothing) {
  serveMedia();
  // The answer is consistent in itself, since bytes 5 to 10 are the six sent, but it does not fit
  // a download that starts at 0. The picture has already arrived by then, and the empty folder at
  // the end shows that it is discarded too.
  host_.handle("/companion/videoplayback", [](const MediaHost::Request&) {
    return MediaHost::Answer{206, {{"Content-Range", "bytes 5-10/99"}}, "xxxxxx"};
  });
  cacheAndWait();
  EXPECT_EQ(store_->errors().at(kVideoID), "视频下载失败，请检查网络或代理连接后重试。");
  EXPECT_TRUE(store_->entries().empty());
  EXPECT_EQ(host_.count("/companion/videoplayback"), 3u) << "the last source: the first try and two retries";
  EXPECT_TRUE(fs::is_empty(store_->rootDirectory()));
}

// An option counts only if the video offers it: the changed height of 720 matches none, and no run
// starts. A second start and both removals during a run are ignored.
TEST_F(CacheStore, RefusesOptionsOfOtherVideosAndRepeatedStarts) {
  serveMedia();
  VideoCacheOption other = metadata().cacheOptions().at(0);
  other.height = 720;
  store_->cache(metadata(), other);
  EXPECT_FALSE(store_->isCaching(kVideoID));
  store_->cache(metadata(), metadata().cacheOptions().at(0));
  EXPECT_TRUE(store_->isCaching(kVideoID));
  EXPECT_EQ(store_->cachingProgress().at(kVideoID), 0.0);
  store_->cache(metadata(), metadata().cacheOptions().at(0));
  // Nothing can be removed while it runs.
  store_->remove(kVideoID);
  store_->removeAll();
  Platform::iterateMainLoopUntil([&] { return !store_->isCaching(kVideoID); });
  EXPECT_EQ(store_->entries().size(), 1u);
  // Captions are the measure for the number of runs because one run asks for this one once, while
  // the picture takes several requests in any case.
  EXPECT_EQ(host_.count("/api/v1/captions/" + std::string(kVideoID)), 1u) << "one creation only";
  store_->removeAll();
  EXPECT_TRUE(store_->entries().empty());
  EXPECT_TRUE(fs::is_empty(store_->rootDirectory()));
}

TEST_F(CacheStore, ReloadListsOnlyValidFoldersNamedByTheirVideo) {
  const fs::path root = store_->rootDirectory();
  // Writes a folder that is complete apart from what the caller varies. The media file and the
  // page are always there, since an index is refused without them, so a folder that is not listed
  // was turned down for its name.
  const auto entry = [&](const std::string& folder, const std::string& id, std::int64_t cachedAt = 1) {
    fs::create_directories(root / folder);
    VideoCacheEntry written;
    written.videoID = id;
    written.cachedAt = cachedAt;
    written.qualityHeight = 360;
    written.byteCount = 10;
    VideoCacheWorker::writeIndex(root / folder, written);
    NimbrelTest::writeText(root / folder / "video.mp4", "x");
    NimbrelTest::writeText(root / folder / "player.html", "x");
  };
  entry("abcdefghijk", "abcdefghijk", 100);
  entry("later______", "later______", 300);
  entry("earlier____", "earlier____", 50);
  entry("bbbbbbbbbbb", "ccccccccccc");  // another video's index
  entry(".staging-X", ".staging-X");
  entry("short", "short");
  NimbrelTest::writeText(root / "zzzzzzzzzzz", "a file");
  store_->reload();
  ASSERT_EQ(store_->entries().size(), 3u);
  EXPECT_TRUE(store_->entries().contains("abcdefghijk"));
  // Three listed entries of 10 bytes each. The sum comes from the indexes, not from the files,
  // which hold one byte.
  EXPECT_EQ(store_->totalByteCount(), 30);
  std::vector<std::string> newestFirst;
  for (const VideoCacheEntry& listed : store_->entriesNewestFirst()) newestFirst.push_back(listed.videoID);
  EXPECT_EQ(newestFirst, (std::vector<std::string>{"later______", "abcdefghijk", "earlier____"}));
  EXPECT_TRUE(fs::exists(root / "bbbbbbbbbbb")) << "unlisted folders stay on disk";
}

// What an earlier run left in the cache folder, and whether a new store keeps it.
struct LeftBehind {
  std::string name;
  bool folder;
  bool kept;
};

TEST_F(CacheStore, AStartRemovesTheWorkingFoldersOfUnfinishedCreationsOnly) {
  const fs::path root = store_->rootDirectory();
  // The fixture has already started a store on this folder. It is dropped first so that the
  // leftovers are in place before the next one starts.
  store_.reset();
  const fs::path outside = root_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(root);
  NimbrelTest::writeText(outside / "video.mp4", "not the cache's");
  // Name and place decide: the prefix ".staging-" is removed whether it is a folder or a plain
  // file. A backup folder stays, because it may hold the only copy of a video, and "staging-abc"
  // stays for want of the leading dot.
  const std::vector<LeftBehind> cases{
      {".staging-6F1C2D3E-4A5B-4C6D-8E7F-000000000001", true, false},
      {".staging-6F1C2D3E-4A5B-4C6D-8E7F-000000000002", true, false},
      {".staging-file", false, false},
      {".backup-6F1C2D3E-4A5B-4C6D-8E7F-000000000003", true, true},
      {"abcdefghijk", true, true},
      {"staging-abc", true, true},
  };
  for (const LeftBehind& item : cases) {
    if (item.folder) {
      fs::create_directories(root / item.name);
      NimbrelTest::writeText(root / item.name / "video.mp4", std::string(1 << 20, 'v'));
    } else {
      NimbrelTest::writeText(root / item.name, "x");
    }
  }
  // A link by a working folder's name goes, and never what it points at.
  fs::create_directory_symlink(outside, root / ".staging-link");
  store_ = std::make_unique<VideoCacheStore>(root, std::make_shared<VideoCacheSession>(VideoCacheSession::Options{}),
                                             [](VideoCacheEntry) -> Platform::Task<void> { co_return; });
  // Checked without iterating the main loop, so the removal has to be finished when the
  // constructor returns.
  for (const LeftBehind& item : cases) EXPECT_EQ(fs::exists(root / item.name), item.kept) << item.name;
  // Looks at the link itself. A plain exists() would follow it and also report false for a link
  // whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".staging-link")));
  EXPECT_TRUE(fs::exists(outside / "video.mp4"));
}

// A coroutine of its own: a capturing lambda's captures would not outlive the spawn.
Platform::Task<void> prepare(VideoCacheStore* store, bool* done) {
  co_await store->preparePlayback(kVideoID);
  *done = true;
}

TEST_F(CacheStore, RepairsALegacyEntryOnceBeforePlayback) {
  const fs::path folder = store_->rootDirectory() / kVideoID;
  fs::create_directories(folder);
  fs::copy_file(testMedia().legacy, folder / "video.mp4");
  NimbrelTest::writeText(folder / "player.html", "<!doctype html>");
  NimbrelTest::writeText(folder / "caption-0.vtt", "WEBVTT\n");
  NimbrelTest::writeText(folder / ".hidden", "kept");
  const std::int64_t oldSize = static_cast<std::int64_t>(fs::file_size(folder / "video.mp4"));
  VideoCacheEntry legacy;
  legacy.schemaVersion = 2;
  legacy.videoID = kVideoID;
  legacy.title = "Old";
  legacy.qualityHeight = 180;
  legacy.cachedAt = 1600000000;
  // The caption text "WEBVTT" with its line break takes 7 bytes. The repair replaces the video
  // alone, so the same 7 reappear in the expected size afterwards.
  legacy.byteCount = oldSize + 7;
  legacy.captions = {{"English", "en", "caption-0.vtt"}};
  VideoCacheWorker::writeIndex(folder, legacy);
  store_->reload();
  ASSERT_TRUE(store_->entries().at(kVideoID).isLegacy());

  // Two players ask at once: one repair.
  bool firstDone = false;
  bool secondDone = false;
  Platform::TaskGroup group;
  // prepare() receives plain pointers, which its coroutine keeps as parameters, so the lambda may
  // go at once. The flags have to live until both tasks are done, which the second wait below
  // ensures.
  group.spawn([&](auto) { return prepare(store_.get(), &firstDone); });
  group.spawn([&](auto) { return prepare(store_.get(), &secondDone); });
  Platform::iterateMainLoopUntil([&] { return store_->isCaching(kVideoID); });
  EXPECT_EQ(store_->timingTasks().size(), 1u);
  Platform::iterateMainLoopUntil([&] { return firstDone && secondDone; });

  const VideoCacheEntry& repaired = store_->entries().at(kVideoID);
  EXPECT_EQ(repaired.schemaVersion, 3);
  // A repair changes the schema, the video and the byte count. The caching date and the captions
  // are carried over, as are the other files of the folder, including hidden ones.
  EXPECT_EQ(repaired.cachedAt, legacy.cachedAt);
  EXPECT_EQ(repaired.captions, legacy.captions);
  const std::int64_t newSize = static_cast<std::int64_t>(fs::file_size(folder / "video.mp4"));
  EXPECT_EQ(repaired.byteCount, 7 + newSize);
  EXPECT_NEAR(VideoCacheMediaTiming::containerDuration(folder / "video.mp4"), 4.0, 0.05);
  EXPECT_EQ(VideoCacheIndex::readEntry(folder), repaired);
  EXPECT_EQ(NimbrelTest::contentOf(folder / ".hidden"), "kept");
  EXPECT_EQ(NimbrelTest::contentOf(folder / "player.html"), "<!doctype html>");
  EXPECT_TRUE(store_->timingTasks().empty());
  EXPECT_TRUE(hiddenItems().empty());

  // Repaired entries play at once.
  bool again = false;
  group.spawn([&](auto) { return prepare(store_.get(), &again); });
  Platform::iterateMainLoopUntil([&] { return again; });
  EXPECT_TRUE(store_->timingTasks().empty());
}

TEST_F(CacheStore, ASingleStreamWhoseDeclaredLengthIsOffIsWrittenAgain) {
  const auto muxed = bytesOf(testMedia().muxed);
  // The same bytes are served under both paths, because the address on the local server keeps its
  // path while the one on the media host gets the prefix.
  host_.serve("/direct/videoplayback", muxed);
  host_.serve("/videoplayback", muxed);
  const std::string json =
      std::string(R"({"videoId":")") + kVideoID +
      R"(","title":"T","author":"A","authorId":"UC1","formatStreams":[{"url":"http://127.0.0.1:38473/videoplayback?itag=22&host=)" +
      kMediaHost + R"(","type":"video/mp4","container":"mp4","qualityLabel":"720p","clen":")" +
      std::to_string(muxed->size()) + "\"}]}";
  const VideoMetadata video = VideoAPI::decodeRecord<VideoMetadata>(json, Platform::JsonLimits{1 << 20, 32});
  store_->cache(video, video.cacheOptions().at(0));
  Platform::iterateMainLoopUntil([&] { return !store_->isCaching(kVideoID); });
  ASSERT_TRUE(store_->errors().empty()) << store_->errors().begin()->second;
  const fs::path folder = store_->rootDirectory() / kVideoID;
  // The container of this file declares 5 s for a picture of 4 s. That gap triggers the rewrite,
  // and the intermediate file must be gone afterwards.
  EXPECT_NEAR(VideoCacheMediaTiming::containerDuration(folder / "video.mp4"), 4.0, 0.05) << "was 5 s";
  EXPECT_FALSE(fs::exists(folder / "normalized.mp4"));
  EXPECT_TRUE(store_->entries().at(kVideoID).captions.empty());
}

}  // namespace
}  // namespace Nimbrel
