#pragma once
// Where the player's window test and its benchmark play: the real web server on a port of its
// own, made the process's web server (PostgreSQL, the fake platform's recordings), the fake media
// host serving twenty seconds of picture and sound made by ffmpeg for a recorded video, the same
// as on-demand DASH files for a video of its own whose only source is the server's DASH
// manifest, and bytes that are no media for another, a loopback host for the media relay with
// the same files, and detail models as the application makes them, on stores of the caller's.
#include "app/platform/user_defaults.hpp"
#include "app/player/video_detail_model.hpp"
#include "app/routing/video_prefetcher.hpp"
#include "app/routing/watch_history.hpp"
#include "app/routing/watch_time_store.hpp"
#include "tests/server/pages/watch/test_media.hpp"

#include <map>
#include <memory>

namespace NimbrelTest {

class LoopbackServer;

class PlayerWorld {
 public:
  static constexpr const char* kBrokenID = "brokenVide0";
  static constexpr const char* kDashID = "dashSegmen0";
  // A video without streams: the server answers 404 for its manifest and its every stream.
  static constexpr const char* kMissingMediaID = "missingMed0";
  // A video whose streams the media host no longer has: each of them answers 404.
  static constexpr const char* kGoneMediaID = "goneMedia00";
  // The media host's names of the DASH files.
  static constexpr const char* kDashPicture = "dashpicture";
  static constexpr const char* kDashSound = "dashsound";
  // A media host the relay cannot reach (its connections are refused); the server's playback
  // proxy still can.
  static constexpr const char* kUnreachableHost = "r2---sn-fake2.googlevideo.com";

  // Makes the media in `folder` and starts everything; throws std::runtime_error when the
  // server does not come up. Without a recorded video, hasVideo() is false and nothing is
  // started.
  explicit PlayerWorld(const std::filesystem::path& folder);
  ~PlayerWorld();
  PlayerWorld(const PlayerWorld&) = delete;
  PlayerWorld& operator=(const PlayerWorld&) = delete;

  bool hasVideo() const { return !videoID_.empty(); }
  // The recorded video, whose streams are the clip.
  const std::string& videoID() const { return videoID_; }
  LoopbackServer& relayHost() { return *relayHost_; }
  // The media host that the server's playback proxy fetches from.
  TestSupport::FakeMedia& mediaHost() { return *media_; }

  // The stores a detail model writes to.
  struct Stores {
    explicit Stores(const std::filesystem::path& defaultsFile);
    Nimbrel::Platform::UserDefaults defaults;
    Nimbrel::WatchHistory history{defaults};
    Nimbrel::WatchTimeStore watchTime;
    std::unique_ptr<Nimbrel::VideoPrefetcher> prefetcher;
  };

  // A detail model of video `id`: its record and comments from the server, its player from the
  // pool, its media relay sent to relayHost(). `embedQuery` ("quality=dash", say) is added to the
  // query of the embed page it loads.
  std::unique_ptr<Nimbrel::VideoDetailModel> detail(const std::string& id, Stores& stores,
                                                    std::function<void(const Nimbrel::Platform::Url&)> navigate,
                                                    const std::string& embedQuery = "");

 private:
  std::shared_ptr<const std::string> clip_;
  std::map<std::string, std::shared_ptr<const std::string>> resources_;
  std::unique_ptr<TestSupport::FakeMedia> media_;
  std::unique_ptr<TestSupport::FakePlatform> platform_;
  std::unique_ptr<StartupTest::ReadyServer> server_;
  std::unique_ptr<LoopbackServer> relayHost_;
  // A loopback port nothing listens on.
  int closedPort_ = 0;
  std::string videoID_;
};

}  // namespace NimbrelTest
