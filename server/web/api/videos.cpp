#include "server/web/api/videos.hpp"

#include "lib/json/builder.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/jsonify/video.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/kept_order.hpp"
#include "server/content/videos/kept_per_video.hpp"
#include "server/content/videos/storyboards.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/kept_answers.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Videos {

namespace {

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

  Http::KeptAnswers::Visit visit;
  if (!Users::user_of(ctx)) {
    std::shared_ptr<const std::string> kept = ctx.services().answers().recall(ctx, video, current_second(), visit);
    if (kept) {
      ctx.response().write_shared(std::move(kept));
      co_return std::string{};
    }
  }

  // The streams' order and the storyboard levels are the same for every answer of the video.
  // What cannot be made of the document is left to the writer, which fails where it reaches it.
  const std::string& public_base = ctx.services().public_base_url;
  std::shared_ptr<const Pavona::Videos::StreamOrder> adaptive_order;
  std::shared_ptr<const std::vector<Pavona::Videos::Storyboard>> storyboards;
  try {
    adaptive_order = Pavona::Videos::kept_adaptive_order(video);
  } catch (const std::exception&) {
  }
  try {
    storyboards = Pavona::Videos::kept_storyboards(video, public_base);
  } catch (const std::exception&) {
  }
  // The stream lists and the answer but for its times too, per relaying and public address.
  static Pavona::Videos::KeptPerVideo<std::optional<JSONify::APIv1::StreamLists>> kept_lists(
      Pavona::Videos::kKeptOrders);
  static Pavona::Videos::KeptPerVideo<std::optional<JSONify::APIv1::KeptAnswer>> kept_answers(
      Pavona::Videos::kKeptOrders);
  const std::string lists_key = (proxy ? "1" : "0") + public_base;
  std::shared_ptr<std::optional<JSONify::APIv1::StreamLists>> stream_lists = kept_lists.find(video, lists_key);
  if (!stream_lists) {
    stream_lists = std::make_shared<std::optional<JSONify::APIv1::StreamLists>>();
    kept_lists.keep(video, lists_key, stream_lists);
  }
  std::shared_ptr<std::optional<JSONify::APIv1::KeptAnswer>> answer = kept_answers.find(video, lists_key);
  if (!answer) {
    answer = std::make_shared<std::optional<JSONify::APIv1::KeptAnswer>>();
    kept_answers.keep(video, lists_key, answer);
  }

  std::string body;
  // Room for the answer of a video with many streams and related videos, so that it is not
  // grown while it is written.
  body.reserve(std::size_t{64} << 10);
  {
    Json::Builder json(body);
    JSONify::APIv1::video(
        *video, json, locale, proxy, public_base,
        JSONify::APIv1::KeptParts{adaptive_order.get(), storyboards.get(), stream_lists.get(), answer.get()});
  }
  ctx.services().answers().keep_and_write(ctx, visit, std::move(body));
  co_return std::string{};
}

}  // namespace Pavona::Routes::API::V1::Videos
