// libFuzzer target for what the player page posts to the application: playback messages with
// their fields and the picture-in-picture state, and media relay requests with their stream
// addresses and byte ranges. Any input must be refused or read without a crash within the
// bounds; what is accepted must hold the rules' promises.
#include "app/player/detail_playback_message.hpp"
#include "app/player/media_relay_rules.hpp"
#include "app/player/watch_time_tracker.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Nimbrel;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto message = DetailPlaybackMessage::parse(text); message && message->fields) {
    const auto& fields = *message->fields;
    if (auto state = WebPlaybackState::from(fields.if_contains("state"))) {
      check(std::isfinite(state->currentTime) && state->currentTime >= 0);
      check(state->volume >= 0 && state->volume <= 1);
      check(state->playbackRate >= 0.25 && state->playbackRate <= 4);
    }
    PlaybackWatchTimeTracker tracker;
    auto position = messageNumber(fields, "position");
    auto rate = messageNumber(fields, "rate");
    if (position && rate) {
      tracker.credit({*position, *rate, true, 1});
      double credited = tracker.credit({*position + 1, *rate, true, 2});
      check(credited >= 0 && credited <= 1);
    }
  }

  if (auto message = MediaRelayRules::MediaMessage::parse(text)) {
    check(message->document.size() <= MediaRelayRules::kMaxIdentifierLength);
    check(message->id.size() <= MediaRelayRules::kMaxIdentifierLength);
  }
  if (auto upstream = MediaRelayRules::upstream(text)) {
    check(MediaRelayRules::allows(*upstream));
    check(upstream->scheme() == "https" && upstream->path() == "/videoplayback");
    if (auto region = MediaRelayRules::geoRestrictionRegion(*upstream))
      check(region->size() >= 2 && region->size() <= 8);
  }
  if (auto length = MediaRelayRules::rangeLength(text)) {
    check(*length >= 1 && *length <= MediaRelayRules::kMaxRangeBytes);
  }
  return 0;
}
