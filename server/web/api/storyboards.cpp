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
  const Video video = co_await Pavona::Videos::get_player_video(ctx.services().database_pool(), ctx.services().videos(),
                                                                id, query_text(ctx, "region"));

  const std::optional<std::int32_t> width = asked_int32(ctx, "width");
  const std::optional<std::int32_t> height = asked_int32(ctx, "height");
  const std::vector<Pavona::Videos::Storyboard> levels =
      Pavona::Videos::storyboards(video, ctx.services().public_base_url);
  if (!width && !height) {
    std::string body;
    Json::Builder json(body);
    {
      auto object = json.object();
      json.key("storyboards");
      JSONify::APIv1::storyboards(json, id, levels);
    }
    co_return body;
  }

  for (const Pavona::Videos::Storyboard& level : levels) {
    if (!(width && level.width == *width) && !(height && level.height == *height)) continue;
    ctx.response().set_content_type("text/vtt");
    co_return Pavona::Videos::sprite_map(level);
  }
  throw Http::Refusal(404, "Requested storyboard does not exist");
}

}  // namespace Pavona::Routes::API::V1::Videos
