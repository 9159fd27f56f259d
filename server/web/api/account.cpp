/*
 * Answers the signed-in user's API requests for preferences, import and export, watch history, the
 * feed and subscriptions. The handlers take the user from the request state, work on the database
 * pool of the context's services and return the body text; those that change something answer 204
 * with an empty body. Marking a video watched or unwatched shares change_history, which is given
 * the database function to run once the request has passed history_refusal.
 */
#include "server/web/api/account.hpp"

#include "lib/json/builder.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/content/channels/channel_refresh.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/content/transfer/export.hpp"
#include "server/content/transfer/import.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/subscription_feed.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/content/videos/video_id.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <algorithm>
#include <exception>
#include <optional>

namespace Pavona::Routes::API::V1::Authenticated {

namespace {

using Core::Task;

// Bounds a page size asked for in the query; the account's own `max_results` is used as it is.
constexpr std::int32_t kMaxHistoryPage = 1500;

// Handlers hold this reference across their awaits, so the user has to stay in the request state
// until the answer is finished.
const User& signed_in_user(Http::Context& ctx) { return Users::required(Users::state_of(ctx).user, "user"); }

// A missing parameter becomes an empty string, which history_refusal turns away as an invalid id.
std::string path_value(Http::Context& ctx, std::string_view name) {
  return std::string(ctx.request().path_param(name).value_or(std::string_view{}));
}

// The refusal of a history change, or nothing when it may go ahead.
std::optional<std::string> history_refusal(Http::Context& ctx, const User& user, std::string_view id) {
  // The preference is asked first, so with history switched off even a malformed id gets 409, not
  // 400.
  if (!user.preferences.watch_history) {
    return Routing::error_json_helper(ctx, 409, "Watch history is disabled in preferences.");
  }
  if (!Pavona::Videos::is_video_id(id)) return Routing::error_json_helper(ctx, 400, "Invalid video id.");
  return std::nullopt;
}

using HistoryChange = Task<void> (*)(Pg::Pool&, std::string_view video_id, std::string_view email);

// Marks the path's video watched or unwatched by `change`, unless history_refusal answers.
Task<std::string> change_history(Http::Context& ctx, HistoryChange change) {
  const User& user = signed_in_user(ctx);
  // Kept as a local string because `change` takes a view, which must stay valid until its await
  // ends.
  const std::string id = path_value(ctx, "id");
  if (std::optional<std::string> refusal = history_refusal(ctx, user, id)) co_return std::move(*refusal);
  co_await change(ctx.services().database_pool(), id, user.email);
  ctx.response().set_status(204);
  co_return std::string();
}

}  // namespace

Task<std::string> get_preferences(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  co_return signed_in_user(ctx).preferences.to_json();
}

Task<std::string> set_preferences(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::string& body = ctx.request().body();
  // Replaced only when from_json succeeds, so a failure leaves this copy of the stored preferences
  // to be written.
  Users::Preferences preferences = user.preferences;
  try {
    preferences = Users::Preferences::from_json(body.empty() ? std::string_view("{}") : std::string_view(body));
  } catch (const std::exception&) {
    // A body that cannot be read keeps the stored preferences; they are written back as they are.
  }
  co_await Database::Users::update_preferences(ctx.services().database_pool(), preferences, user.email);
  ctx.response().set_status(204);
  co_return std::string();
}

Task<std::string> export_account(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  co_return co_await Users::Export::to_pavona(ctx.services().database_pool(), user);
}

Task<std::string> import_account(Http::Context& ctx) {
  const User& user = signed_in_user(ctx);
  // Moved out rather than copied, so the request's body must not be read after this line.
  std::string document = std::move(ctx.request().body());
  if (document.empty()) document = "{}";
  std::optional<std::string> refusal;
  try {
    co_await Users::Import::from_pavona(ctx.services().platform_client_pool(), ctx.services().database_pool(),
                                        ctx.services().videos(), ctx.services().notifications(), user,
                                        std::move(document));
  } catch (const Users::Import::ImportTooLarge& error) {
    // Caught ahead of the general handler, which is silent and would turn this refusal into a 204.
    refusal = error.what();
  } catch (const std::exception&) {
    // What the import stored before it failed stays; the client is told nothing more.
  }
  if (refusal) throw Http::Refusal(400, *refusal);
  ctx.response().set_status(204);
  co_return std::string();
}

Task<std::string> get_history(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::int32_t page = query_int32(ctx, "page").value_or(1);
  std::int32_t max_results = user.preferences.max_results;
  if (const std::optional<std::int32_t> asked = query_int32(ctx, "max_results")) {
    // A request for 2000 gives 1500, and a negative one 0, which ends in an empty list.
    max_results = std::clamp(*asked, 0, kMaxHistoryPage);
  }
  // Page 1 starts at 0, and page 3 with 20 a page at 40; page 0 gives -20, which the test below
  // answers with an empty array.
  const std::int32_t start = checked_mul(checked_add(page, -1), max_results);

  std::string body;
  Json::Builder json(body);
  {
    auto array = json.array();
    const std::vector<std::string>& watched = user.watched;
    if (start >= 0 && static_cast<std::size_t>(start) < watched.size()) {
      // Newest first: position `start` of the reversed list is watched[size - 1 - start].
      const std::size_t first = watched.size() - 1 - static_cast<std::size_t>(start);
      // With 50 entries, start 40 and 20 a page, `first` is 9, so only 10 entries remain and
      // indices 9 down to 0 are written. The inner max keeps a negative page size from the
      // preferences from becoming a huge unsigned count.
      const std::size_t count = std::min<std::size_t>(first + 1, static_cast<std::size_t>(std::max(max_results, 0)));
      for (std::size_t i = 0; i < count; ++i) json.value(watched[first - i]);
    }
  }
  co_return body;
}

Task<std::string> mark_watched(Http::Context& ctx) { return change_history(ctx, Database::Users::mark_watched); }

Task<std::string> mark_unwatched(Http::Context& ctx) { return change_history(ctx, Database::Users::mark_unwatched); }

// Does not ask history_refusal, so old entries can be cleared even when history is switched off.
Task<std::string> clear_history(Http::Context& ctx) {
  const User& user = signed_in_user(ctx);
  co_await Database::Users::clear_watch_history(ctx.services().database_pool(), user.email);
  ctx.response().set_status(204);
  co_return std::string();
}

Task<std::string> feed(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  // The locale comes from the request's preferences, the page size from the user's stored ones
  // unless the query gives it.
  const std::string locale = Users::preferences_of(ctx).locale;
  const std::int32_t max_results = query_int32(ctx, "max_results").value_or(user.preferences.max_results);
  const std::int32_t page = query_int32(ctx, "page").value_or(1);
  const SubscriptionFeed feed = co_await get_subscription_feed(ctx.services().database_pool(), user, max_results, page);

  std::string body;
  Json::Builder json(body);
  {
    auto object = json.object();
    json.key("notifications");
    {
      // The block ends this array's life before the "videos" key is written, so the two arrays
      // stay beside each other in the object.
      auto array = json.array();
      for (const ChannelVideo& video : feed.notifications)
        JSONify::APIv1::channel_video(video, json, locale, ctx.services().public_base_url);
    }
    json.key("videos");
    {
      auto array = json.array();
      for (const ChannelVideo& video : feed.videos)
        JSONify::APIv1::channel_video(video, json, locale, ctx.services().public_base_url);
    }
  }
  co_return body;
}

Task<std::string> get_subscriptions(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::vector<PavonaChannel> channels =
      co_await Database::Channels::select(ctx.services().database_pool(), user.subscriptions);
  std::string body;
  Json::Builder json(body);
  {
    auto array = json.array();
    for (const PavonaChannel& channel : channels) {
      auto object = json.object();
      json.field("author", channel.author);
      json.field("authorId", channel.id);
    }
  }
  co_return body;
}

Task<std::string> subscribe_channel(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::string ucid = path_value(ctx, "ucid");
  // An existing subscription is answered with 204 at once, without fetching the channel or writing
  // again.
  if (std::find(user.subscriptions.begin(), user.subscriptions.end(), ucid) == user.subscriptions.end()) {
    Pg::Pool& db = ctx.services().database_pool();
    // Awaited before the subscription is written, so an error raised here leaves the channel out
    // of the user's list.
    co_await get_channel(ctx.services().platform_client_pool(), db, ctx.services().notifications(), ucid);
    co_await Database::Users::subscribe_channel(db, ucid, user.email);
  }
  ctx.response().set_status(204);
  co_return std::string();
}

Task<std::string> unsubscribe_channel(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  // Whether the user was subscribed is not asked first. The temporary id lives to the end of the
  // full expression, and so through the await.
  co_await Database::Users::unsubscribe_channel(ctx.services().database_pool(), path_value(ctx, "ucid"), user.email);
  ctx.response().set_status(204);
  co_return std::string();
}

}  // namespace Pavona::Routes::API::V1::Authenticated
