#include "server/pages/feeds/feed_pages.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/signed_in_memory.hpp"
#include "server/content/users/subscription_feed.hpp"
#include "server/content/users/users.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/feeds/feed_parts.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace Pavona::Routes::Feeds {

namespace {

using Frontend::Feeds::link;
using Html::Markup;
using Html::Writer;

// The ids whose notices the page has seen: the list as it was read before the feed (with the
// account, at sign-in), and the ones the feed shows. A notice that arrives after that stays
// for the next visit.
std::vector<std::string> seen_notifications(std::vector<std::string> read, const SubscriptionFeed& feed) {
  for (const ChannelVideo& video : feed.notifications)
    if (std::find(read.begin(), read.end(), video.id) == read.end()) read.push_back(video.id);
  return read;
}

// How long a visit to the feed that takes no notice off the list leaves the account's last
// activity (`updated`) as it stands. The active-account counts look back a month and half a
// year, so an hour's lag moves them by nothing that shows.
constexpr std::chrono::hours kActivityMark{1};

// The page of the account's feed, kept between visits while the account and its feed are
// unchanged (Users::SignedInMemory). A page of pending notices alone is read afresh: it reads
// the uploads themselves, which change without the account.
Core::Task<std::shared_ptr<const SubscriptionFeed>> feed_page(Http::Context& ctx, const User& user,
                                                              std::int32_t max_results, std::int32_t page) {
  Users::SignedInMemory* memory = ctx.services().signed_in;
  const std::optional<std::uint64_t> noted = Users::state_of(ctx).user.noted();
  const bool keepable = memory && noted && !(user.preferences.notifications_only && !user.notifications.empty());
  const Core::Deadline now = Core::Clock::now();
  if (keepable) {
    if (std::shared_ptr<const SubscriptionFeed> kept = memory->feed(user.email, max_results, page, now)) co_return kept;
  }
  SubscriptionFeed read = co_await get_subscription_feed(ctx.services().database_pool(), user, max_results, page);
  auto feed = std::make_shared<const SubscriptionFeed>(std::move(read));
  if (keepable) memory->keep_feed(user.email, max_results, page, feed, *noted, now);
  co_return feed;
}

void write_grid(Writer& out, const Frontend::CardOptions& options, const std::vector<ChannelVideo>& videos) {
  out.open("div", {{"class", "pure-g"}});
  for (const ChannelVideo& video : videos) Frontend::write_item_card(out, options, video);
  out.close("div");
}

}  // namespace

Core::Task<std::string> subscriptions(Http::Context& ctx) {
  const Frontend::AccountRequest request = Frontend::read_account_request(ctx, "/");
  // The request state's own account, whose notifications the page takes off as it shows them.
  const User& user = Frontend::signed_in_user(ctx, request);
  const std::string& locale = request.locale;
  if (user.preferences.unseen_only) Users::state_of(ctx).show_watched = true;

  const std::optional<std::int32_t> asked_results = Frontend::Feeds::query_int32(ctx, "max_results");
  const std::int32_t max_results =
      asked_results ? Frontend::Feeds::clamp_results(*asked_results) : user.preferences.max_results;
  const std::int32_t page = std::max(Frontend::Feeds::query_int32(ctx, "page").value_or(1), 1);
  Frontend::Feeds::check_page_reach(page, max_results);

  Pg::Pool& db = ctx.services().database_pool();
  const bool notifications_on = CONFIG().enable_user_notifications;
  std::vector<std::string> pending;
  if (notifications_on) pending = user.notifications;
  const std::shared_ptr<const SubscriptionFeed> kept = co_await feed_page(ctx, user, max_results, page);
  const SubscriptionFeed& feed = *kept;
  if (notifications_on) {
    const std::vector<std::string> seen = seen_notifications(std::move(pending), feed);
    // Taking nothing off the list would only mark the account active: done once in a while.
    if (!seen.empty() || !(std::chrono::system_clock::now() - user.updated < kActivityMark)) {
      co_await Database::Users::remove_notifications(db, seen, user.email);
      auto is_seen = [&](const std::string& id) { return std::find(seen.begin(), seen.end(), id) != seen.end(); };
      if (std::any_of(user.notifications.begin(), user.notifications.end(), is_seen))
        std::erase_if(Users::changed_user_of(ctx).notifications, is_seen);
    }
  }
  const std::string& token = user.token;

  std::string base_url = "/feed/subscriptions";
  if (ctx.request().query().contains("max_results")) base_url += "?max_results=" + std::to_string(max_results);

  std::string feed_address = "/feed/private?token=";
  Percent::append_form_encoded(feed_address, token);
  const Frontend::CardOptions options = Frontend::card_options(ctx, locale);

  // The view is written straight into the page, with room for a page of cards.
  auto write_view = [&](Writer& out) {
    Frontend::write_feed_menu(out, ctx, locale);
    // The feed's link shows an icon alone: its name is the button's word.
    Writer rss;
    const Markup rss_name = Frontend::translated(locale, "generic_button_rss");
    rss.open("a", {{"href", feed_address}, {"title", rss_name}, {"aria-label", rss_name}});
    rss.open("i", {{"class", "icon ion-logo-rss"}}).close("i");
    rss.close("a");
    Frontend::Feeds::write_heading_row(
        out, link("/subscription_manager", Frontend::translated(locale, "Manage subscriptions")),
        link("/feed/history", Frontend::translated(locale, "Watch history")), rss.take());
    if (notifications_on) {
      out.element("center", {},
                  Markup::trusted(I18n::translate_count(locale, "subscriptions_unseen_notifs_count",
                                                        static_cast<std::int64_t>(feed.notifications.size()),
                                                        I18n::NumberFormatting::Plain)));
      if (!feed.notifications.empty()) out.open("div", {{"class", "h-box"}}).open("hr").close("div");
      write_grid(out, options, feed.notifications);
    }
    out.open("div", {{"class", "h-box"}}).open("hr").close("div");
    Frontend::Feeds::write_watched_widget(out, ctx);
    write_grid(out, options, feed.videos);
    out.element("script", {{"src", "/js/watched_indicator.js"}}, Markup{});
    const bool show_next =
        feed.videos.size() + feed.notifications.size() == static_cast<std::size_t>(std::max(max_results, 0));
    out.markup(Frontend::Pagination::nav_numeric(locale, base_url, page, show_next));
  };
  const std::size_t view_size = std::size_t{16} * 1024 + 1536 * (feed.videos.size() + feed.notifications.size());

  constexpr std::string_view kView = "views/feeds/subscriptions";
  std::string title = Frontend::translated(locale, "Subscriptions").str() + " - Pavona";
  Frontend::set_header_block(ctx, kView, [title = std::move(title), feed_address](Writer& head) {
    head.element("title", {}, Markup::trusted(title));
    head.open("link",
              {{"rel", "alternate"}, {"type", "application/rss+xml"}, {"title", "RSS"}, {"href", feed_address}});
  });
  // The view's headings are all of the third level.
  co_return Frontend::render_layout(ctx, locale, kView, view_size, write_view, true, Frontend::ViewHeading::None);
}

}  // namespace Pavona::Routes::Feeds
