/*
 * Plays the page's video in a separate window and gives the playback state back to the page
 * afterwards. The model's signals enter at request, stop and seek. A request goes to start at
 * once, or first through prepare when the record has to be fetched; start opens the player,
 * waitForStart limits how long it may take, and didStart sets followIntent sampling it. Closing,
 * failure, timeout and stop meet in end, which releases the player and calls handBack. A set
 * player_ marks a running session, and preparation_ a pending fetch.
 */
#include "app/player/picture_in_picture.hpp"

#include "app/api/api_error.hpp"
#include "app/player/player_clock.hpp"
#include "app/player/video_detail_model.hpp"
#include "app/routing/platform_hosts.hpp"
#include "app/routing/video_stream_proxy.hpp"
#include "app/translations/l10n.hpp"

#include <boost/json.hpp>

#include <cmath>

namespace Nimbrel {

namespace {

bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Accepts an http or https address as it is, or a path starting with "/" that is put after the
// server's base. Trailing slashes are cut from the base so that the join has just one.
std::optional<Platform::Url> resolved(const std::string& address, const Platform::Url& serverBase) {
  if (address.starts_with("http://") || address.starts_with("https://")) return Platform::Url::parse(address);
  if (!address.starts_with("/")) return std::nullopt;
  std::string base = serverBase.string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return Platform::Url::parse(base + address);
}

}  // namespace

// Plain http is accepted only for the app's own loopback server, where host and port must both
// match serverBase. Any other address needs https and a host under the media domain.
bool isPlayableMediaAddress(const Platform::Url& url, const Platform::Url& serverBase) {
  if (url.scheme() == "http" || url.scheme() == "https") {
    if (isLoopback(url.host()) && url.host() == serverBase.host() && url.port() == serverBase.port()) return true;
  }
  if (url.scheme() == "https") {
    // The leading dot keeps out the bare domain and any name that merely ends in the same letters.
    const std::string domain = "." + std::string(PlatformHosts::kMediaDomain);
    return endsWith(url.host(), domain);
  }
  return false;
}

// Escapes byte by byte, so a space becomes "%20" and a UTF-8 "é" becomes "%C3%A9"; slashes stay as
// separators. The path must be absolute, or its first part would be read as the host of the URI.
std::string fileURI(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // unsigned char matters: with a negative value, isalnum would be undefined and the shift below
  // would give a bad index into kHex.
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// An unusable position starts from 0, and so does one at the very end: with a duration of 120,
// 119.96 gives 0 and 119.9 stays. An unknown duration (zero, infinite or NaN) leaves the position
// as requested.
double pictureInPictureStartTime(double requested, double duration) {
  // Less than a frame before the end counts as the end: a player holds its last frame there.
  constexpr double kEnd = 0.05;
  if (!std::isfinite(requested) || requested < 0) return 0;
  if (std::isfinite(duration) && duration > 0 && requested >= duration - kEnd) return 0;
  return requested;
}

PictureInPictureSource pictureInPictureSource(const std::optional<std::filesystem::path>& cachedFile,
                                              const std::optional<VideoMetadata>& metadata,
                                              const Platform::Url& serverBase) {
  if (cachedFile) return {fileURI(*cachedFile), {}};
  if (!metadata) return {std::nullopt, "暂时无法准备画中画，请稍后重试。"};
  const VideoFormat* best = nullptr;
  for (const VideoFormat& format : metadata->formatStreams) {
    if (!format.isMp4()) continue;
    if (best) {
      // The greatest height wins, then the higher bitrate, and a full tie keeps the earlier
      // format. Missing values count as 0, so a format without a height loses to one that has it.
      const auto height = format.height().value_or(0), bestHeight = best->height().value_or(0);
      if (height < bestHeight || (height == bestHeight && format.bitrate.value_or(0) <= best->bitrate.value_or(0)))
        continue;
    }
    best = &format;
  }
  if (best) {
    // Only the best format is tried: its own address first, then the direct one, each through the
    // same check. If both fail, no lower format is considered.
    if (auto local = resolved(best->url, serverBase); local && isPlayableMediaAddress(*local, serverBase))
      return {local->string(), {}};
    if (auto direct = VideoStreamProxy::upstreamURL(*best); direct && isPlayableMediaAddress(*direct, serverBase))
      return {direct->string(), {}};
  }
  return {std::nullopt, "当前视频没有可用于画中画的兼容播放源。"};
}

PictureInPicture::PictureInPicture(VideoDetailModel& model, Services services)
    : model_(model), services_(std::move(services)) {
  // The handlers capture this, so the connections are kept and cut in the destructor.
  requested_ = model_.pictureInPictureRequested.connect([this](const WebPlaybackState& state) { request(state); });
  stopRequested_ = model_.pictureInPictureStopRequested.connect([this] { stop(); });
  seekRequested_ =
      model_.pictureInPictureSeekRequested.connect([this](double seconds, bool autoPlay) { seek(seconds, autoPlay); });
}

PictureInPicture::~PictureInPicture() {
  // Disconnected first, so that nothing the model emits during the rest of the teardown can reach
  // this object.
  requested_.disconnect();
  stopRequested_.disconnect();
  seekRequested_.disconnect();
  // The page is going away: the window closes without handing anything back.
  if (player_) {
    // Must come before close, while the position and playing state can still be read from an open
    // window.
    sampleWatchTime();
    player_->close();
    model_.endPictureInPictureWatchTime();
  }
}

std::string PictureInPicture::finishScript(const WebPlaybackState& state, const std::string& message) {
  const boost::json::object body{{"state",
                                  {{"currentTime", state.currentTime},
                                   {"shouldPlay", state.shouldPlay},
                                   {"muted", state.muted},
                                   {"volume", state.volume},
                                   {"playbackRate", state.playbackRate}}},
                                 {"message", message}};
  // Serializing the body escapes quotes in the message, so it cannot break the script. The "?."
  // makes the call do nothing on a page that has not defined the function.
  return "window.tessaryFinishPictureInPicture?.(" + boost::json::serialize(body) + ")";
}

void PictureInPicture::request(const WebPlaybackState& state) {
  // One session at a time: a request is dropped while a window is open or being prepared.
  if (!model_.active() || player_ || preparing()) return;
  const std::string& id = model_.route().id;
  const auto cachedFile = services_.cachedFile ? services_.cachedFile(id) : std::nullopt;
  // The offline copy plays at once, and so does a full record's stream; a short record (or
  // none) is completed first.
  if (cachedFile || (model_.metadata() && model_.hasFullMetadata())) {
    start(pictureInPictureSource(cachedFile, model_.metadata(), services_.serverBase), state);
    return;
  }
  // The state is captured by value because the task outlives this call and its reference.
  preparation_ =
      tasks_.spawn([this, state](std::shared_ptr<Platform::Cancellation> c) { return prepare(std::move(c), state); });
}

Platform::Task<void> PictureInPicture::prepare(std::shared_ptr<Platform::Cancellation> cancellation,
                                               WebPlaybackState state) {
  // Copied, since the model's route may change while the fetch is awaited.
  const std::string id = model_.route().id;
  std::optional<VideoMetadata> record;
  try {
    if (!services_.fetchMetadata) throw VideoAPI::APIError::unavailable();
    const AppLanguage asked = model_.language();
    VideoMetadata fetched = co_await services_.fetchMetadata(id, asked, *cancellation);
    // A record of another video is no answer.
    if (fetched.videoId != id) throw VideoAPI::APIError::unavailable();
    // The model gets the record before the cancellation check, so a fetch that completes despite a
    // cancel can still fill it in.
    model_.didReceiveMetadata(fetched, asked);
    cancellation->check();
    record = std::move(fetched);
  } catch (const Platform::CancelledError&) {
    // Cancellation ends quietly with nothing handed back. Any other failure falls through with an
    // empty record and is reported to the page below.
    preparation_.reset();
    co_return;
  } catch (...) {
  }
  preparation_.reset();
  // The model may have become inactive during the await, so its state is read again here.
  if (!model_.active()) co_return;
  if (!record) {
    handBack(state, L10n::t("暂时无法准备画中画，请稍后重试。"));
    co_return;
  }
  start(pictureInPictureSource(std::nullopt, record, services_.serverBase), state);
}

void PictureInPicture::start(const PictureInPictureSource& source, const WebPlaybackState& state) {
  // Repeated although request checks it too, because prepare arrives here after a wait.
  if (!model_.active() || player_) return;
  if (!source.uri) {
    handBack(state, L10n::t(source.message));
    return;
  }
  // Kept for the whole session: it is returned if the window never starts, and supplies the
  // volume, muting and rate that are not read back from the player.
  initial_ = state;
  started_ = false;
  shouldPlay_ = state.shouldPlay;
  playOnStart_ = state.shouldPlay;
  pausedSamples_ = 0;
  player_ = services_.makePlayer();
  if (!player_) {
    handBack(state, L10n::t("当前播放环境无法创建画中画窗口。"));
    return;
  }
  // From here on the window counts the watch time.
  watchTime_.reset();
  model_.beginPictureInPictureWatchTime();
  startTask_ = tasks_.spawn([this](std::shared_ptr<Platform::Cancellation> c) { return waitForStart(std::move(c)); });
  // The handlers are connected before open, so a signal emitted while opening is not lost.
  player_->signal_started().connect([this] { didStart(); });
  player_->signal_failed().connect(
      [this](const std::string& error) { end(initial_, L10n::t("画中画视频加载失败：" + error)); });
  player_->signal_closed().connect([this] { didClose(); });
  player_->open(*source.uri, state);
}

Platform::Task<void> PictureInPicture::waitForStart(std::shared_ptr<Platform::Cancellation> cancellation) {
  for (int poll = 0; poll < kStartPolls; ++poll) co_await services_.clock.sleep(kPoll, cancellation);
  // Checked once more before ending the session, in case the start cancelled this wait as the last
  // sleep finished.
  cancellation->check();
  if (player_ && !started_) end(initial_, L10n::t("画中画启动超时，请稍后重试。"));
}

void PictureInPicture::didStart() {
  // Ignores a repeated start, and one that arrives after end has taken the player away.
  if (!player_ || started_) return;
  started_ = true;
  if (startTask_) startTask_->cancel();
  // playOnStart_ is separate from the page's state because a seek with autoPlay may set it before
  // the window has started.
  if (!playOnStart_) player_->pause();
  intentTask_ = tasks_.spawn([this](std::shared_ptr<Platform::Cancellation> c) { return followIntent(std::move(c)); });
  if (model_.active()) model_.player().evaluate("window.tessarySetPictureInPictureState?.('active')");
}

Platform::Task<void> PictureInPicture::followIntent(std::shared_ptr<Platform::Cancellation> cancellation) {
  while (player_) {
    // A single paused sample (a seek, the window closing) does not change what the user wants.
    if (player_->playing()) {
      pausedSamples_ = 0;
      shouldPlay_ = true;
    } else if (++pausedSamples_ > 2) {
      // Reached on the third paused sample in a row, when the counter goes from 2 to 3; one
      // playing sample sets it back to 0.
      shouldPlay_ = false;
    }
    sampleWatchTime();
    co_await services_.clock.sleep(kPoll, cancellation);
  }
}

WebPlaybackState PictureInPicture::currentState() const {
  WebPlaybackState state = initial_;
  // NAN stands for having no player, so the check below keeps the time from initial_, just as it
  // does for an invalid position.
  const double position = player_ ? player_->position() : NAN;
  if (std::isfinite(position) && position >= 0) state.currentTime = position;
  state.shouldPlay = shouldPlay_;
  return state;
}

void PictureInPicture::didClose() {
  // end moves player_ away, so a close signal that arrives after it finds nothing and does not
  // hand back twice.
  if (!player_) return;
  end(currentState(), "");
}

void PictureInPicture::sampleWatchTime() {
  if (!player_) return;
  // Uses the rate the session began with and the clock's uptime, so it has to be called regularly
  // while playing; followIntent does so on each poll.
  const double credit =
      watchTime_.credit({player_->position(), initial_.playbackRate, player_->playing(), services_.clock.uptime()});
  if (credit > 0) model_.recordPictureInPictureWatchTime(credit);
}

void PictureInPicture::seek(double seconds, bool autoPlay) {
  if (!player_) return;
  player_->seek(seconds);
  if (!autoPlay) return;
  // Covers a seek before the start: without it, didStart would pause a video that was opened
  // paused.
  playOnStart_ = true;
  player_->play(initial_.muted ? 0 : initial_.volume);
}

void PictureInPicture::stop() {
  if (!model_.active()) return;
  // A fetch still under way is cancelled here; with no player yet, the page is just told that the
  // mode is inactive.
  if (preparation_) {
    preparation_->cancel();
    preparation_.reset();
  }
  if (!player_) {
    model_.player().evaluate("window.tessarySetPictureInPictureState?.('inactive')");
    return;
  }
  // Before the start the player's position says nothing useful, so the page gets its own state
  // back.
  end(started_ ? currentState() : initial_, "");
}

// The state may be a reference to initial_, so initial_ must not change before handBack has used
// it.
void PictureInPicture::end(const WebPlaybackState& state, const std::string& message) {
  // The last stretch the window played counts too.
  sampleWatchTime();
  // Both tasks use player_, so they are cancelled before it is closed and moved away.
  if (startTask_) startTask_->cancel();
  if (intentTask_) intentTask_->cancel();
  startTask_.reset();
  intentTask_.reset();
  if (player_) {
    player_->close();
    // Kept until the next session or the page's end: this may run inside the player's own
    // callbacks.
    closing_ = std::move(player_);
  }
  started_ = false;
  handBack(state, message);
}

void PictureInPicture::handBack(const WebPlaybackState& state, const std::string& message) {
  // Runs even if the model is inactive, and also when no window was opened, as after a failed
  // fetch.
  model_.endPictureInPictureWatchTime();
  if (model_.active()) model_.player().evaluate(finishScript(state, message));
}

}  // namespace Nimbrel
