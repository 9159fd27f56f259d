#pragma once
// The playlist panel of the platform's watch-next answer for a video asked in a playlist (with
// "playlistId"), kept per video and playlist for a while. A watch page in a playlist asks for
// its panel again at every video, and a mix is read from two such answers; the video's own
// watch-next (without a playlist) is kept with the video and never holds the panel. Nothing is
// kept until the window is set (set_window); the start-up builds the server's one and hands it
// to the routes through the services.
#include "server/base/core/task.hpp"
#include "server/base/core/windowed_map.hpp"
#include "server/base/records/time.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona {

// A watch-next answer cut down to its playlist panel: {"contents": {"twoColumnWatchNextResults":
// {"playlist": ...}}}, each level present as far as the answer had it ({} for an answer without
// "contents").
using ListPanel = std::shared_ptr<const boost::json::value>;

// A class rather than an alias of the map, so that the services can name it without this header.
class KeptListPanels : public Core::WindowedMap<ListPanel, Time> {
 public:
  // 256 panels at most.
  KeptListPanels() : WindowedMap(256) {}
};

// The panel of the watch-next answer asked with `fields` ("videoId" when known, "playlistId"),
// from `kept` when a panel of the same fields is young enough there; a new panel is kept there.
// Errors of the request propagate and are not kept.
Core::Task<ListPanel> fetch_list_panel(YtBackend::YoutubeConnectionPool& platform, KeptListPanels& kept,
                                       std::vector<std::pair<std::string, std::string>> fields);

// The panel's "currentIndex" (the video's 0-based position in the playlist), when it holds one
// that fits 32 bits.
std::optional<std::int32_t> current_index(const boost::json::value& panel);

}  // namespace Pavona
