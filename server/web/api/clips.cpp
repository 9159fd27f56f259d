/*
 * Answers one clip request in two upstream steps. The clip's address is resolved first, which
 * gives the id of the video it was cut from and, when present, a parameter holding its start, end
 * and title. The id then goes to the video lookup, and the parsed clip data and the video are
 * written into one JSON object. An unresolvable clip is refused before the video lookup is
 * started.
 */
#include "server/web/api/clips.hpp"

#include "lib/json/builder.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/process/services.hpp"
#include "server/content/jsonify/video.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_preferences.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Videos {

namespace {

namespace json = boost::json;

// The text at endpoint.watchEndpoint.<name> of a resolve_url answer, when it is text.
const json::string* watch_text(const json::object& answer, std::string_view name) {
  // Each level is checked for presence and kind before it is entered, so an answer of another
  // shape gives null instead of throwing. The pointer returned points into `answer` and is valid
  // only as long as that object is.
  const json::value* endpoint = answer.if_contains("endpoint");
  if (!endpoint || !endpoint->is_object()) return nullptr;
  const json::value* watch = endpoint->get_object().if_contains("watchEndpoint");
  if (!watch || !watch->is_object()) return nullptr;
  const json::value* text = watch->get_object().if_contains(name);
  return text && text->is_string() ? &text->get_string() : nullptr;
}

// The strings and the clip are taken by value, so the coroutine's frame owns them across the wait;
// `db` and `memory` are references and must outlive it.
Core::Task<std::string> clip_answer(Pg::Pool& db, Pavona::Videos::VideoMemory& memory, std::string video_id,
                                    std::optional<std::string> region, std::string locale, bool proxy,
                                    std::string public_base, std::optional<Pavona::Videos::ClipParameters> clip) {
  const Video video = co_await Pavona::Videos::get_video(db, memory, std::move(video_id), true, std::move(region));
  std::string body;
  Json::Builder json(body);
  {
    // The inner scope ends the object before `body` is returned.
    auto object = json.object();
    // Without a clip parameter all three fields are still written, as null, so the object keeps
    // the same keys.
    json.field("startTime", clip ? std::optional(clip->start) : std::nullopt);
    json.field("endTime", clip ? std::optional(clip->end) : std::nullopt);
    json.field("clipTitle", clip ? std::optional(clip->title) : std::nullopt);
    json.key("video");
    JSONify::APIv1::video(video, json, locale, proxy, public_base);
  }
  co_return body;
}

}  // namespace

Core::Task<std::string> clips(Http::Context& ctx) {
  std::string locale = Users::preferences_of(ctx).locale;
  ctx.response().set_content_type("application/json");
  const std::string id(ctx.request().path_param("id").value_or(std::string_view{}));
  std::optional<std::string> region = query_text(ctx, "region");
  const std::optional<std::string_view> local = ctx.request().query().get("local");
  // The comparison is exact: "True" or "yes" leaves `proxy` false, as does a missing value.
  const bool proxy = local && (*local == "true" || *local == "1");

  const json::object answer = co_await YoutubeAPI::resolve_url(
      ctx.services().platform_client_pool(), std::string(Addresses::kPlatformWebOrigin) + "/clip/" + id);
  const json::string* video_id = watch_text(answer, "videoId");
  // An answer carrying "error" is refused even if it also names a video.
  if (answer.contains("error") || !video_id) throw Http::Refusal(400, "Invalid clip ID");
  std::optional<Pavona::Videos::ClipParameters> clip;
  if (const json::string* params = watch_text(answer, "params"))
    clip = Pavona::Videos::Clip::parse_clip_parameters(*params);

  co_return co_await clip_answer(ctx.services().database_pool(), ctx.services().videos(), std::string(*video_id),
                                 std::move(region), std::move(locale), proxy, ctx.services().public_base_url,
                                 std::move(clip));
}

}  // namespace Pavona::Routes::API::V1::Videos
