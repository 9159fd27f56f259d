#pragma once
// What the watch and embed pages write alike for every request of one video held in memory:
// its adaptive streams in their order, its muxed streams relayed through the playback proxy, its
// caption tracks, and the blocks written of them once, per locale. Kept in the server's
// Videos::KeptVideos while the video itself lives, so that a page written afresh neither orders
// the streams nor writes those blocks again. Loop thread only.
#include "server/base/records/video.hpp"
#include "server/content/videos/captions.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/kit/html.hpp"

#include <boost/json/object.hpp>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Pavona::Videos {
class KeptVideos;
}

namespace Pavona::Frontend::WatchPage {

using KeptPlayerData = std::array<std::optional<Html::Markup>, 2>;
// Indexed by listen + 2 * thin_mode.
using KeptRecommendations = std::array<std::optional<Html::Markup>, 4>;

struct KeptStreams {
  Videos::AdaptiveStreams adaptive;  // as Videos::adaptive_streams_in_place orders them
  // The download form's options of the video-only and audio-only streams, once written.
  std::optional<Html::Markup> download_options;
  // The muxed streams (Videos::fmt_stream) with their addresses relayed through the playback
  // proxy as the embed page relays them, once written: relaying parses every address.
  std::optional<std::vector<boost::json::object>> relayed_progressive;
  // The same as the watch page relays them (a stream without an address keeps none).
  std::optional<std::vector<boost::json::object>> watch_relayed_progressive;
  // The player's "player_data" block (PlayerInputs), once written, which depends on the page
  // (its aspect ratio) and on whether a preferred caption was found (the second of each).
  KeptPlayerData watch_player_data;
  KeptPlayerData embed_player_data;
  // The watch page's recommendations (the entries of the related videos), once written, per
  // audio mode and thin mode (KeptRecommendations).
  KeptRecommendations recommendations;
  // The watch page's sharing meta data (Frontend::watch_meta), once written.
  std::optional<Html::Markup> watch_meta;
  // The video's caption tracks (Videos::Captions::captions), once read.
  std::optional<std::vector<Videos::Captions::Metadata>> captions;
};

// The video's caption tracks, read now when `kept` holds none yet (raising the reader's errors,
// keeping nothing then).
const std::vector<Videos::Captions::Metadata>& kept_captions(KeptStreams& kept, const Video& video);

// The kept streams of `video` for pages in `locale`, the streams ordered now when none are
// kept (raising the ordering's errors, keeping nothing then). The entry stays valid for its
// holder when it is dropped.
std::shared_ptr<KeptStreams> kept_streams(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video,
                                          std::string_view locale);

// The streams a page of a video plays and offers, with the kept entry they come from.
struct PageStreams {
  std::shared_ptr<KeptStreams> kept;
  // The muxed streams: where the video holds them, or relayed where the entry holds them.
  std::vector<const boost::json::object*> progressive;
  Videos::AdaptiveStreams adaptive;
};

// The streams of the watch page of `video` in `locale`, the muxed ones relayed with `local` (a
// stream without an address keeps its empty one). What is not kept yet is made in the order
// of a first page, so that a faulty document raises the same error whether or not anything is
// kept: the muxed streams (Videos::fmt_stream's errors), then the adaptive ones.
PageStreams watch_streams(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video, std::string_view locale,
                          bool local);
// The same for the embed page, whose relaying raises for a muxed stream without an address.
PageStreams embed_streams(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video, std::string_view locale,
                          bool local);

}  // namespace Pavona::Frontend::WatchPage
