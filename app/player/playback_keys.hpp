#pragma once
// The keys the page host handles for its detail page before the focused widget sees them:
// F steps through the display modes while the player is in full screen, and Space toggles
// playback unless the focus is in the player page or in something that types or presses.
// GTK 4 has no repeat flag: the view tracks which keys are down and says whether a press
// repeats.
#include <string_view>

namespace Nimbrel {

struct PlaybackKey {
  // The key's text ignoring modifiers: " " for Space, "f" or "F" for F.
  std::string_view text;
  bool repeat = false;
  // Shift, Control, Alt or Super held.
  bool modified = false;
};

struct PlaybackKeyContext {
  bool hasDetailPage = false;
  // The key arrived in the player's window (or both are in no window).
  bool inPlayerWindow = false;
  // The detail model's player full screen, or the web view's own.
  bool playerFullScreen = false;
  bool focusInPlayer = false;
  // The focus is on a text view, text field or button.
  bool focusTypesOrPresses = false;
  bool detailActive = false;
};

enum class PlaybackKeyAction { pass, cycleDisplayMode, togglePlayback, consume };

PlaybackKeyAction decidePlaybackKey(const PlaybackKey& key, const PlaybackKeyContext& context);

}  // namespace Nimbrel
