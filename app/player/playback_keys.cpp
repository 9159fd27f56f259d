/*
 * Tests a key press against the context in a fixed order, where the first matching rule decides
 * the action and nothing is remembered.
 */
#include "app/player/playback_keys.hpp"

namespace Nimbrel {

PlaybackKeyAction decidePlaybackKey(const PlaybackKey& key, const PlaybackKeyContext& context) {
  if (!context.hasDetailPage || !context.inPlayerWindow) return PlaybackKeyAction::pass;
  // Comes before the focus check, so F works in full screen even with the focus in the player.
  if (context.playerFullScreen && !key.repeat && !key.modified && (key.text == "f" || key.text == "F")) {
    return PlaybackKeyAction::cycleDisplayMode;
  }
  if (context.focusInPlayer) return PlaybackKeyAction::pass;
  if (key.repeat || key.modified || key.text != " " || context.focusTypesOrPresses) return PlaybackKeyAction::pass;
  return context.detailActive ? PlaybackKeyAction::togglePlayback : PlaybackKeyAction::consume;
}

}  // namespace Nimbrel
