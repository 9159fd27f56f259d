#include "server/web/api/storyboards.hpp"

#include "lib/json/builder.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/process_values.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/content/jsonify/storyboards.hpp"
#include "server/content/videos/storyboards.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/web/http/context.hpp"

#include <exception>
#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Videos {

namespace {

std::optional<std::int32_t> size_param(Http::Context& ctx, std::string_view name) {
  std::optional<std::string_view> value = ctx.request().query().get(name);
  if (!value) return std::nullopt;
  return to_int32(*value);
}

}  // namespace

Core::Task<std::string> storyboards(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  std::string id(ctx.request().path_param("id").value_or(std::string_view{}));
  std::optional<std::string> region;
  if (std::optional<std::string_view> value = ctx.request().query().get("region")) region.emplace(*value);

  Video video;
  int failed = 0;
  try {
    video = co_await Pavona::Videos::get_player_video(ctx.services().database_pool(), id, std::move(region));
  } catch (const NotFoundException&) {
    failed = 404;
  } catch (const std::exception&) {
    failed = 500;
  }
  if (failed != 0) {
    ctx.response().set_status(failed);
    co_await ctx.response().close();
    co_return std::string{};
  }

  const std::optional<std::int32_t> width = size_param(ctx, "width");
  const std::optional<std::int32_t> height = size_param(ctx, "height");
  const std::vector<Pavona::Videos::Storyboard> levels = Pavona::Videos::storyboards(video, Process::PUBLIC_BASE_URL());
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

  ctx.response().set_content_type("text/vtt");
  for (const Pavona::Videos::Storyboard& level : levels) {
    if ((width && level.width == *width) || (height && level.height == *height))
      co_return Pavona::Videos::sprite_map(level);
  }
  ctx.response().set_status(404);
  co_await ctx.response().close();
  co_return std::string{};
}

}  // namespace Pavona::Routes::API::V1::Videos
