#pragma once
// The body of the watch page: the "video_data" block, the player, the title box, the links
// and facts column, the channel row, date, description, music credits and comments, the
// playlist panel and the recommendations. The handler (watch_routes.hpp) computes the values;
// this writes them, escaping every text that comes from the platform, the request or the
// database.
#include "server/base/records/video.hpp"
#include "server/content/videos/captions.hpp"
#include "server/content/videos/video_preferences.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/kit/html.hpp"
#include "server/pages/watch/kept_streams.hpp"
#include "server/pages/watch/watch_texts.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend::WatchPage {

// Where the video stands in the playlist of the request: the "index" parameter when it reads
// as a 32-bit integer, else the video id itself.
using PlaylistPosition = std::variant<std::int32_t, std::string>;

struct WatchView {
  const Video* video = nullptr;
  std::string id;
  std::optional<std::string> plid;
  std::optional<PlaylistPosition> position;  // present exactly with `plid`
  Videos::VideoPreferences options;
  bool nojs = false;
  std::string comment_html;  // server-made comments (no-script page), trusted markup
  // The server's own playlists of the signed-in user, (id, title) ordered by title.
  std::vector<std::pair<std::string, std::string>> own_playlists;
  // Writes the "config" block, the player (inside "player-container") and nothing else.
  std::function<void(Html::Writer&)> write_player;
  // Writes the download widget; nothing when it is empty.
  std::function<void(Html::Writer&)> write_download_widget;
  // What is kept of the video for pages in this locale, when the handler keeps it: the page
  // takes the download form's options, the "player_data" block, the recommendations, the head's
  // sharing meta data and the caption tracks from it, and keeps there what it writes of them.
  KeptStreams* kept = nullptr;
};

// The "video_data" object, pretty-printed, keys in their fixed order.
std::string video_data_json(Http::Context& context, std::string_view locale, const WatchView& view);

// The view itself. Reads the request state values "preferences", "user", "csrf_token" and
// "current_page", and the request's query (as the handler left it). Raises the video
// readers' errors for a document of the wrong shape.
void write_watch_view(Html::Writer& out, Http::Context& context, std::string_view locale, const WatchView& view);

// The whole page of `video` as the handler answers it: the player prepared from the progressive
// and audio streams (as the handler left them, where the video or the handler keeps them), the
// head content, the view with the download form (the video streams), inside the layout. Fills
// the view's video and writers.
std::string render_watch_page(Http::Context& ctx, std::string_view locale, const Video& video, WatchView& view,
                              std::vector<const boost::json::object*> progressive, Videos::AdaptiveStreams adaptive);

// The text of the region paragraph for `allowed` (codes): none when every region is allowed
// or none is known, "Whitelisted regions: ..." below half of them, else "Blacklisted regions: ..." with the
// others.
std::optional<std::string> region_line(std::string_view locale, const std::vector<std::string>& allowed);

}  // namespace Pavona::Frontend::WatchPage
