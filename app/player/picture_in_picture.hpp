#pragma once
// Picture in picture of a detail page's player, played natively: when the page asks for it,
// the video plays in a small window of its own from the offline copy when there is one, else
// from the local server's stream address (or the platform's media host); when the window
// closes, the page takes over at the position the window reached, playing or paused as the
// user left it. Without the offline copy the stream comes from the full record, fetched first
// when the page holds only a short one. While the window plays it counts the watch time. The
// window itself is a PictureInPicturePlayer (GStreamer in the views).
#include "app/platform/main_loop_task.hpp"
#include "app/platform/url.hpp"
#include "app/player/detail_playback_message.hpp"
#include "app/player/video_detail_model.hpp"
#include "app/player/watch_time_tracker.hpp"
#include "app/routing/video_metadata.hpp"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Nimbrel {

class PlayerClock;

class PictureInPicturePlayer {
 public:
  virtual ~PictureInPicturePlayer() = default;
  // Opens the window and plays `uri` from `start`'s time (see pictureInPictureStartTime), at
  // its rate and volume (silent when muted).
  virtual void open(const std::string& uri, const WebPlaybackState& start) = 0;
  // Moves to `seconds`, playing or paused as before.
  virtual void seek(double seconds) = 0;
  // Plays on at the window's rate with `volume` (0 to 1).
  virtual void play(double volume) = 0;
  // The position in seconds; not a finite number while unknown.
  virtual double position() const = 0;
  virtual bool playing() const = 0;
  virtual void pause() = 0;
  // Closes the window without emitting `closed`.
  virtual void close() = 0;

  // Playback began.
  sigc::signal<void()>& signal_started() { return started_; }
  sigc::signal<void(const std::string& error)>& signal_failed() { return failed_; }
  // The user closed the window. Emitted last: a listener may end the player.
  sigc::signal<void()>& signal_closed() { return closed_; }

 private:
  sigc::signal<void()> started_;
  sigc::signal<void(const std::string&)> failed_;
  sigc::signal<void()> closed_;
};

// What the window plays: an address, or the message the page shows instead.
struct PictureInPictureSource {
  std::optional<std::string> uri;
  std::string message;
};

// Only the offline copy, the local server's own addresses and the platform's media hosts are
// played.
bool isPlayableMediaAddress(const Platform::Url& url, const Platform::Url& serverBase);
// The offline copy's file; else the local server's address of the record's muxed MP4 stream
// (the tallest, then the richer), else that stream's media-host address.
PictureInPictureSource pictureInPictureSource(const std::optional<std::filesystem::path>& cachedFile,
                                              const std::optional<VideoMetadata>& metadata,
                                              const Platform::Url& serverBase);
// "file://" and the path, percent-encoded.
std::string fileURI(const std::filesystem::path& path);

// Where the window starts for the page's `requested` time, once the video's `duration` is
// known (not a finite number while unknown): that time, or the beginning when it stands at
// (or past) the end, as a page's player starts again when played at its end.
double pictureInPictureStartTime(double requested, double duration);

class PictureInPicture {
 public:
  static constexpr std::chrono::milliseconds kPoll{100};
  static constexpr int kStartPolls = 150;

  struct Services {
    // The offline copy's video file.
    std::function<std::optional<std::filesystem::path>(const std::string& videoID)> cachedFile;
    Platform::Url serverBase;
    std::function<std::unique_ptr<PictureInPicturePlayer>()> makePlayer;
    PlayerClock& clock;
    // The video's full record, when the page holds only a short one.
    VideoDetailModel::FetchMetadata fetchMetadata = {};
  };

  // Answers the model's picture-in-picture requests for the life of this object.
  PictureInPicture(VideoDetailModel& model, Services services);
  ~PictureInPicture();
  PictureInPicture(const PictureInPicture&) = delete;
  PictureInPicture& operator=(const PictureInPicture&) = delete;

  void request(const WebPlaybackState& state);
  void stop();
  // The window's player moves to `seconds`; with `autoPlay` it plays on, at the page's volume
  // (silent when the page was muted).
  void seek(double seconds, bool autoPlay);
  bool running() const { return player_ != nullptr; }
  // The full record is being fetched for a request.
  bool preparing() const { return preparation_ && !preparation_->isFinished(); }
  bool started() const { return started_; }
  PictureInPicturePlayer* player() { return player_.get(); }

  // The page's call that hands the state (and a message) back.
  static std::string finishScript(const WebPlaybackState& state, const std::string& message);

 private:
  void start(const PictureInPictureSource& source, const WebPlaybackState& state);
  void didStart();
  void didClose();
  void end(const WebPlaybackState& state, const std::string& message);
  void handBack(const WebPlaybackState& state, const std::string& message);
  void sampleWatchTime();
  WebPlaybackState currentState() const;
  Platform::Task<void> prepare(std::shared_ptr<Platform::Cancellation> cancellation, WebPlaybackState state);
  Platform::Task<void> waitForStart(std::shared_ptr<Platform::Cancellation> cancellation);
  Platform::Task<void> followIntent(std::shared_ptr<Platform::Cancellation> cancellation);

  VideoDetailModel& model_;
  Services services_;
  std::unique_ptr<PictureInPicturePlayer> player_;
  std::unique_ptr<PictureInPicturePlayer> closing_;
  WebPlaybackState initial_;
  bool started_ = false;
  bool shouldPlay_ = false;
  // Whether the window plays once it has started: the page's wish, or a seek that asked to.
  bool playOnStart_ = false;
  int pausedSamples_ = 0;
  // The window's own count of watched time.
  PlaybackWatchTimeTracker watchTime_;
  sigc::connection requested_, stopRequested_, seekRequested_;
  std::optional<Platform::TaskHandle> preparation_, startTask_, intentTask_;
  Platform::TaskGroup tasks_;
};

}  // namespace Nimbrel
