#pragma once
// The playlist panel of the platform's watch-next answer for a video asked in a playlist (with
// "playlistId"). A watch page in a playlist asks for its panel at every video, and a mix is read
// from two such answers; the video's own watch-next (without a playlist) is kept with the video
// and never holds the panel.
#include "server/base/core/task.hpp"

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

// The panel of the watch-next answer asked with `fields` ("videoId" when known, "playlistId"),
// one read shared by the askers of the same fields while it runs. Errors of the request
// propagate.
Core::Task<ListPanel> fetch_list_panel(YtBackend::YoutubeConnectionPool& platform,
                                       std::vector<std::pair<std::string, std::string>> fields);

// The panel's "currentIndex" (the video's 0-based position in the playlist), when it holds one
// that fits 32 bits.
std::optional<std::int32_t> current_index(const boost::json::value& panel);

}  // namespace Pavona
