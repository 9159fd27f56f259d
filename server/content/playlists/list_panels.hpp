#pragma once
// The playlist panel of the platform's watch-next answer for a video asked in a playlist (with
// "playlistId"), kept per video and playlist for a while. A watch page in a playlist asks for
// its panel again at every video, and a mix is read from two such answers; the video's own
// watch-next (without a playlist) is kept with the video and never holds the panel. Nothing is
// kept until keep_list_panels sets the window.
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

namespace Pavona {

// A watch-next answer cut down to its playlist panel: {"contents": {"twoColumnWatchNextResults":
// {"playlist": ...}}}, each level present as far as the answer had it ({} for an answer without
// "contents").
using ListPanel = std::shared_ptr<const boost::json::value>;
using KeptListPanels = Core::WindowedMap<ListPanel, Time>;

// The server's kept panels: 256 at most.
KeptListPanels& KEPT_LIST_PANELS();

// Keeps the panels for `window`; zero keeps none.
void keep_list_panels(Core::Duration window);

// The panel of the watch-next answer asked with `fields` ("videoId" when known, "playlistId"),
// from the kept panels when one of the same fields is young enough. Errors of the request
// propagate and are not kept.
Core::Task<ListPanel> fetch_list_panel(std::vector<std::pair<std::string, std::string>> fields);

// The panel's "currentIndex" (the video's 0-based position in the playlist), when it holds one
// that fits 32 bits.
std::optional<std::int32_t> current_index(const boost::json::value& panel);

}  // namespace Pavona
