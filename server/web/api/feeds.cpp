/*
 * Answers two requests for video lists, each as a JSON array written straight into the string that
 * becomes the body. Both handlers read the visitor's locale, set the content type and hand their
 * entries one by one to a JSONify function. The first awaits a fetch from the platform, the second
 * walks a list held by the services.
 */
#include "server/web/api/feeds.hpp"

#include "lib/json/builder.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/content/search/trending.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <memory>
#include <utility>

namespace Pavona::Routes::API::V1::Feeds {

Core::Task<std::string> trending(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  ctx.response().set_content_type("application/json");
  // Copied into a string of its own, since the fetch takes it by move.
  std::string region(ctx.request().query().get("region").value_or("US"));
  const std::string_view type = ctx.request().query().get("type").value_or("");

  const std::shared_ptr<const std::vector<ListingItem>> entries = co_await json_or_error(
      ctx, Trending::shared_fetch(ctx.services().platform_client_pool(), type, std::move(region)), kAllServerError);

  std::string body;
  Json::Builder json(body);
  {
    // The array is closed when list is destroyed, so this block has to end before body is
    // returned.
    auto list = json.array();
    for (const ListingItem& entry : *entries) JSONify::APIv1::item(entry, json, locale, ctx.services().public_base_url);
  }
  co_return body;
}

Core::Task<std::string> popular(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  ctx.response().set_content_type("application/json");
  if (!CONFIG().popular_enabled) {
    throw Http::Refusal(403, "Administrator has disabled this endpoint.");
  }
  std::string body;
  Json::Builder json(body);
  {
    auto list = json.array();
    for (const ChannelVideo& video : ctx.services().popular())
      JSONify::APIv1::channel_video(video, json, locale, ctx.services().public_base_url);
  }
  co_return body;
}

}  // namespace Pavona::Routes::API::V1::Feeds
