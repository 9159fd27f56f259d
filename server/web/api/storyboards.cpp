/*
 * Answers a storyboard request in one of two shapes: with no size in the query, a JSON listing of
 * the video's levels, otherwise the sprite map of a single level. The id and both sizes are read
 * and checked first, so a malformed request costs no video lookup.
 */
#include "server/web/api/storyboards.hpp"

#include "lib/json/builder.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/content/jsonify/storyboards.hpp"
#include "server/content/videos/storyboards.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Videos {

Core::Task<std::string> storyboards(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const std::string id = video_id_param(ctx);
  const std::optional<std::int32_t> width = asked_int32(ctx, "width");
  const std::optional<std::int32_t> height = asked_int32(ctx, "height");
  // No level is less than a pixel wide or high: such a size is the client's mistake, refused
  // before the platform is asked.
  if ((width && *width < 1) || (height && *height < 1)) throw Http::Refusal(400, "Invalid storyboard size");
  const Video video = co_await Pavona::Videos::get_player_video(ctx.services().database_pool(), ctx.services().videos(),
                                                                id, query_text(ctx, "region"));

  const std::vector<Pavona::Videos::Storyboard> levels =
      Pavona::Videos::storyboards(video, ctx.services().public_base_url);
  if (!width && !height) {
    std::string body;
    // The inner scope closes the object before co_return moves the text out of body.
    Json::Builder json(body);
    {
      auto object = json.object();
      json.key("storyboards");
      JSONify::APIv1::storyboards(json, id, levels);
    }
    co_return body;
  }

  ctx.response().set_content_type("text/vtt");
  for (const Pavona::Videos::Storyboard& level : levels) {
    // One matching side is enough and the first level in order wins. With levels 48x27 and 80x45,
    // width=80 and height=27 together pick 48x27, because its height already matches.
    if ((width && level.width == *width) || (height && level.height == *height))
      co_return Pavona::Videos::sprite_map(level);
  }
  // This answer keeps the text/vtt type set before the loop.
  ctx.response().set_status(404);
  co_await ctx.response().close();
  co_return std::string{};
}

}  // namespace Pavona::Routes::API::V1::Videos
