// The detail model's side of the player page: the messages the page posts, display modes,
// the page's language and seeking.
#include "app/player/video_detail_model.hpp"

#include "app/platform/off_main_loop.hpp"
#include "app/platform/strict_json.hpp"
#include "app/player/player_scripts.hpp"
#include "app/routing/watch_history.hpp"
#include "app/routing/watch_time_store.hpp"

#include <cmath>

namespace Nimbrel {

// A message passes two gates before its action is looked at: it must come from the main frame, and
// that frame's address must belong to this video. Unknown actions, and actions whose needed fields
// are missing, fall through without effect.
void VideoDetailModel::receivePlaybackMessage(std::string_view json, bool fromMainFrame,
                                              const std::optional<std::string>& frameURL) {
  if (!fromMainFrame || !frameURL) return;
  auto url = Platform::Url::parse(*frameURL);
  auto route = url ? VideoRoute::from(*url) : std::nullopt;
  // Either the address is a watch route with this model's id, or the offline cache recognises it
  // as its player page for that id. A message from a page of another video is dropped here.
  if (!(route && route->id == route_.id) && !services_.videoCache.isPlayerPage(*frameURL, route_.id)) return;
  auto message = DetailPlaybackMessage::parse(json);
  if (!message) return;
  const std::string& action = message->action;
  const auto* fields = message->fields ? &*message->fields : nullptr;

  if (action == "watchTime") {
    if (fields) didSampleWatchTime(*fields);
  } else if (action == "playing") {
    didPlay();
  } else if (action == "mediaError") {
    auto code = fields ? messageNumber(*fields, "code") : std::nullopt;
    // NaN and infinity have no integer value, so such a code is dropped before the cast.
    if (code && std::isfinite(*code)) didFailMediaPlayback(static_cast<std::int64_t>(*code));
  } else if (action == "ended") {
    if (!active_) return;
    services_.watchTime.flush();
    // The flag has to be set before `autoplayIfReady`, which returns without it. If the
    // recommendations are not here yet, `didReceiveMetadata` makes the same call again later.
    playbackEnded_ = true;
    publish();
    autoplayIfReady();
  } else if (action == "aspectRatio") {
    auto value = fields ? messageNumber(*fields, "value") : std::nullopt;
    // A ratio outside 0.4 to 4 leaves the previous one in place: 0.5625 for a 9:16 video is taken,
    // 0.2 is ignored.
    if (!active_ || !value || !std::isfinite(*value) || *value < 0.4 || *value > 4) return;
    playerAspectRatio_ = *value;
    publish();
  } else if (action == "displayCycle") {
    cycleDisplayMode();
  } else if (action == "togglePlayerFullScreen") {
    if (!active_) return;
    if (playerFullScreen_ || player().isInFullScreen()) {
      exitPlayerFullScreen();
    } else {
      enterPlayerFullScreen();
    }
  } else if (action == "exitPlayerFullScreen") {
    exitPlayerFullScreen();
  } else if (action == "theater" || action == "standard") {
    if (!active_) return;
    // The page reports a mode it is already in, so the flag just follows it and no script is sent
    // back, unlike in `enterTheaterMode`.
    playerTheaterMode_ = action == "theater";
    publish();
  } else if (action == "pictureInPicture") {
    if (!active_ || !fields) return;
    if (auto state = WebPlaybackState::from(fields->if_contains("state"))) pictureInPictureRequested.emit(*state);
  } else if (action == "stopPictureInPicture") {
    if (active_) pictureInPictureStopRequested.emit();
  }
}

// Playback clears the ended and autoplay-handled flags, so a replay that reaches its end can
// autoplay again. `played_` must be set before the history and prefetch calls, since both check
// it.
void VideoDetailModel::didPlay() {
  if (!active_) return;
  playedInPlayerLoad_ = true;
  detectedGeoRestrictedRegion_.reset();
  playerDidBecomeReady(true);
  played_ = true;
  playbackEnded_ = false;
  autoplayHandled_ = false;
  recordHistoryIfNeeded();
  publish();
  prefetchNextRecommendationIfEligible();
}

void VideoDetailModel::setPlayerTheaterMode(bool on) {
  if (!active_) return;
  playerTheaterMode_ = on;
  publish();
}

void VideoDetailModel::enterTheaterMode() {
  if (!active_ || playerTheaterMode_) return;
  playerTheaterMode_ = true;
  player().evaluate(PlayerScripts::setTheaterMode(true));
  publish();
}

void VideoDetailModel::exitTheaterMode() {
  if (!active_ || !playerTheaterMode_) return;
  playerTheaterMode_ = false;
  player().evaluate(PlayerScripts::setTheaterMode(false));
  publish();
}

void VideoDetailModel::toggleTheaterMode() {
  if (!active_) return;
  playerTheaterMode_ = !playerTheaterMode_;
  player().evaluate(PlayerScripts::setTheaterMode(playerTheaterMode_));
  publish();
}

// Steps from standard to theater to full screen and back to standard. Full screen is reached from
// theater here, so leaving it also leaves theater; `exitTheaterMode` does nothing when theater is
// already off.
void VideoDetailModel::cycleDisplayMode() {
  if (!active_) return;
  bool fullScreen = playerFullScreen_ || player().isInFullScreen();
  if (fullScreen) {
    exitPlayerFullScreen();
    exitTheaterMode();
  } else if (!playerTheaterMode_) {
    enterTheaterMode();
  } else {
    enterPlayerFullScreen();
  }
}

void VideoDetailModel::enterPlayerFullScreen() {
  if (!active_) return;
  // When the view refuses full screen, the flag and the page keep their state and nothing is
  // published.
  if (!player().enterFullScreen()) return;
  playerFullScreen_ = true;
  player().evaluate(PlayerScripts::setPlayerFullScreen(true));
  publish();
}

// The flag and the page's script state are reset even when the view has already left full screen
// by itself. It returns on an inactive model, so `stop` has to call it before clearing `active_`.
void VideoDetailModel::exitPlayerFullScreen() {
  if (!active_) return;
  if (player().isInFullScreen()) player().exitFullScreen();
  playerFullScreen_ = false;
  player().evaluate(PlayerScripts::setPlayerFullScreen(false));
  player().layoutHost();
  publish();
  // The toolkit settles the view's size only after it is back in its host: lay it out once more
  // on the next turn of the loop.
  std::weak_ptr<bool> alive = alive_;
  Platform::runOnMainLoop([this, alive] {
    // The weak pointer is tested before any member is read, because the model may be gone by then.
    // `player_` is used in place of `player()` so that a late callback does not create a view.
    if (!alive.expired() && active_ && player_) player_->layoutHost();
  });
}

void VideoDetailModel::updateLanguage() {
  if (!active_) return;
  player().evaluate(PlayerScripts::setLanguage(language()));
}

// A relative seek goes straight to the page and is not kept for a retry, unlike the absolute one
// below.
void VideoDetailModel::seekPlayback(std::int64_t seconds) {
  if (!active_) return;
  player().evaluate(PlayerScripts::seekBy(seconds));
}

void VideoDetailModel::seekPlayback(double seconds, bool autoPlay) {
  if (!active_ || !std::isfinite(seconds) || seconds < 0) return;
  // Playback is to go on from the new position, so the old ending no longer counts: left set,
  // metadata arriving later could navigate away in the middle of the replay.
  if (autoPlay) {
    playbackEnded_ = false;
    autoplayHandled_ = false;
  }
  // While the picture-in-picture window plays, the seek is its player's.
  if (pictureInPictureWindowOpen_) {
    // An older seek still waiting for the page would otherwise be applied there later.
    pendingSeekRequest_.reset();
    pictureInPictureSeekRequested.emit(seconds, autoPlay);
    return;
  }
  pendingSeekRequest_ = std::make_pair(seconds, autoPlay);
  evaluatePendingSeekIfPossible();
}

// Sends the stored seek and keeps it until the page answers "true"; with another answer or none it
// stays pending for a later call.
void VideoDetailModel::evaluatePendingSeekIfPossible() {
  if (!active_ || !pendingSeekRequest_) return;
  auto request = *pendingSeekRequest_;
  std::weak_ptr<bool> alive = alive_;
  player().evaluate(PlayerScripts::pendingSeek(request.first, request.second),
                    [this, alive, request](const std::optional<std::string>& json) {
                      if (alive.expired() || !active_ || json != "true") return;
                      // A newer seek may have replaced this one while the script ran. If 30 was
                      // sent and 90 is now pending, the answer for 30 must not clear 90.
                      if (pendingSeekRequest_ == request) pendingSeekRequest_.reset();
                    });
}

}  // namespace Nimbrel
