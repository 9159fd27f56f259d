#pragma once
// The embed page: the stand-alone player page of one video, without the layout, which the
// desktop application loads for every video it plays ("/embed/<id>?local=true&autoplay=1")
// and which platform-style embed links reach. Route actions of GET "/embed/" and
// GET "/embed/:id"; both read the request state values "preferences" and "user".
//
// GET "/embed/" redirects to the embed page of the first video of the playlist "list" from
// "index" (with the whole query kept), or to "/" without "list".
//
// GET "/embed/:id" answers, in this order:
//  - a redirect to the same page without "+" and "%20" when the id or the query holds one;
//  - for the id "videoseries", a redirect to the first video of "list" (from "index"), else
//    to the first id of the series in "playlist" (the others left in "playlist"), else to "/";
//  - for the id "live_stream", a redirect to the live video of the channel "channel" that the
//    platform's own embed page names, or 500 "Video is unavailable." when it names none;
//  - a redirect to the same page with "quality=medium" (for "dash") or "listen=0" when the
//    video has no audio streams and is no live stream;
//  - with "raw", a redirect to the progressive stream of the chosen quality (the last one of
//    it; else the first stream);
//  - else the page: the player with every source and caption track, the "video_data",
//    "config" and "player_data" blocks.
// A playlist, or a video, that cannot be found answers 404 with its message (a private
// playlist of the server is found only by its owner); other failures 500. Seeing the page of
// a video removes it from the signed-in user's notifications.
#include "server/base/core/task.hpp"
#include "server/base/records/video.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/videos/video_preferences.hpp"
#include "server/pages/watch/player.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Embed {

Core::Task<std::string> redirect(Http::Context& context);
Core::Task<std::string> show(Http::Context& context);

// What the page says of the request besides the video, in its "video_data" block.
struct EmbedPageData {
  std::string id;
  // The position in the playlist: the "index" value, else the video id, else none without a
  // playlist.
  std::variant<std::monostate, std::int32_t, std::string> index;
  std::optional<std::string> plid;
  std::optional<std::vector<std::string>> series;
};

// The page of `video`, its player prepared in `inputs` (whose progressive formats it orders).
std::string render_page(const Video& video, const Videos::VideoPreferences& params, Frontend::PlayerInputs& inputs,
                        const Users::Preferences& preferences, const EmbedPageData& data);

}  // namespace Pavona::Routes::Embed
