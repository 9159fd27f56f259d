/*
 * Answers with one video's JSON object, reusing a kept answer where possible. The video is fetched
 * first in every case, since both the recall of a kept answer and the building of a new one depend
 * on it. Either way the body goes out through the response or the answer store, which is why the
 * handler returns an empty string.
 */
#include "server/web/api/videos.hpp"

#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/jsonify/kept_video.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/kept_answers.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Videos {

namespace {

// The match is exact: "TRUE", "yes" and an empty value count as off, as does a missing parameter.
bool flag_on(std::optional<std::string_view> value) { return value && (*value == "true" || *value == "1"); }

}  // namespace

Core::Task<std::string> videos(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  ctx.response().set_content_type("application/json");
  std::string id = video_id_param(ctx);
  std::optional<std::string> region = query_text(ctx, "region");
  const bool proxy = flag_on(ctx.request().query().get("local"));

  const std::shared_ptr<const Video> video = co_await Pavona::Videos::get_shared_video(
      ctx.services().database_pool(), ctx.services().videos(), id, true, std::move(region));

  // recall and keep_and_write must be given this same object. For a signed-in user recall is
  // skipped, and it reaches keep_and_write just as constructed.
  Http::KeptAnswers::Visit visit;
  if (!Users::user_of(ctx)) {
    std::shared_ptr<const std::string> kept = ctx.services().answers().recall(ctx, video, current_second(), visit);
    if (kept) {
      ctx.response().write_shared(std::move(kept));
      co_return std::string{};
    }
  }

  std::string body = JSONify::APIv1::kept_video(ctx.services().kept_video_parts(), video, locale, proxy,
                                                ctx.services().public_base_url);
  ctx.services().answers().keep_and_write(ctx, visit, std::move(body));
  co_return std::string{};
}

}  // namespace Pavona::Routes::API::V1::Videos
