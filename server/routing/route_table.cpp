/*
 * Binds methods and paths to handlers, together with the body settings, failure family and sender
 * rule that go with them. register_all walks the table, completes the body settings from the
 * configuration and hands the server a CheckedAction for each row it keeps. On a request the head
 * check can refuse a sender before the body is read; the action then checks the sender and the
 * asked parameters and awaits the handler. Failures are answered in the form failure_answer picks
 * for the row's family. The table itself is constant, so the settings used here take effect when
 * register_all runs.
 */
#include "server/routing/route_table.hpp"

#include "server/base/config/config.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/content/transfer/pavona_document.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/account/account_routes.hpp"
#include "server/pages/account/login_routes.hpp"
#include "server/pages/account/token_routes.hpp"
#include "server/pages/atom/atom_routes.hpp"
#include "server/pages/atom/feed_webhook.hpp"
#include "server/pages/atom/platform_feed.hpp"
#include "server/pages/channels/channel_routes.hpp"
#include "server/pages/feeds/feed_pages.hpp"
#include "server/pages/feeds/subscription_routes.hpp"
#include "server/pages/misc/misc_pages.hpp"
#include "server/pages/misc/misc_redirects.hpp"
#include "server/pages/playlists/playlist_forms.hpp"
#include "server/pages/playlists/playlist_pages.hpp"
#include "server/pages/preferences/preferences_routes.hpp"
#include "server/pages/search/search_pages.hpp"
#include "server/pages/watch/embed_page.hpp"
#include "server/pages/watch/watch_routes.hpp"
#include "server/routing/download_route.hpp"
#include "server/web/api/account.hpp"
#include "server/web/api/annotations.hpp"
#include "server/web/api/captions.hpp"
#include "server/web/api/channels.hpp"
#include "server/web/api/clips.hpp"
#include "server/web/api/comments.hpp"
#include "server/web/api/feeds.hpp"
#include "server/web/api/misc.hpp"
#include "server/web/api/notifications.hpp"
#include "server/web/api/playlists.hpp"
#include "server/web/api/search.hpp"
#include "server/web/api/signed_in_playlists.hpp"
#include "server/web/api/storyboards.hpp"
#include "server/web/api/tokens.hpp"
#include "server/web/api/transcripts.hpp"
#include "server/web/api/videos.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/server.hpp"
#include "server/web/media/companion_relay.hpp"
#include "server/web/media/dash_route.hpp"
#include "server/web/media/hls_playlists.hpp"
#include "server/web/media/images.hpp"
#include "server/web/media/latest_version.hpp"
#include "server/web/media/video_playback.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace Pavona::Routing {

namespace {

namespace V1 = Routes::API::V1;

// The check of a row's senders as its head check (Http::RequestBody::check_head), so that a
// refused sender's body is never read.
template <SiteRule Rule>
Core::Task<void> senders_only(Http::Context& ctx) {
  // A head check is given only the context, so the rule comes in as a template argument and each
  // rule has its own function. The result of check_sender is not used, so it can refuse only by
  // throwing. The co_return below makes this a coroutine although it awaits nothing.
  check_sender(Rule, ctx.request());
  co_return;
}

// The same, then the row's own head check.
template <SiteRule Rule, Http::RequestBody::HeadCheck Own>
Core::Task<void> senders_first(Http::Context& ctx) {
  // The sender comes first, so a refused one never reaches the row's own check. A row with its own
  // head check needs this form, because register_all fills in senders_only just where check_head
  // is empty. The rule given here is separate from the row's `site`, which the action checks
  // later, so the two have to be kept in agreement.
  check_sender(Rule, ctx.request());
  co_await Own(ctx);
}

// What a handler reads of a request body: the framework's default, the companion relay's own
// bound, or more for the account import. The body is read once the handlers before the route
// let the request through, so only a signed-in user gets a large one read.
constexpr Http::RequestBody kDefaultBody{};
constexpr Http::RequestBody kRelayedBody = Http::RequestBody::up_to(Routes::Companion::kMaxRelayedBody);
// An account import takes a whole export document, which a long history makes large.
constexpr Http::RequestBody kAccountDocument = Http::RequestBody::up_to(Users::kMaxPavonaDocumentSize);
// A feed the hub pushes: the platform's own feed of a channel at most.
constexpr Http::RequestBody kPushedFeed = Http::RequestBody::up_to(Atom::kMaxPlatformFeed);

constexpr RouteFamily kMedia = RouteFamily::Media;
constexpr RouteFamily kJson = RouteFamily::Json;
constexpr RouteFamily kSignedIn = RouteFamily::SignedIn;

// In the request's language: the handlers before the route have read its preferences.
std::string upload_too_large(Http::Context& ctx) {
  // A null pointer means the request state holds no preferences; the text is then the en-US one,
  // so this answer can be made without them.
  const Users::Preferences* preferences = Users::found(Users::state_of(ctx).preferences);
  return I18n::translate(preferences ? std::string_view(preferences->locale) : "en-US", "Uploaded files too large");
}

// Under /api/v1 every answer is JSON, the one to a body past its route's limit too.
std::string api_too_large(Http::Context&) { return R"({"error":"Payload Too Large"})"; }

// Positional rows give method, path, handler, body and family, in that order; rows that need a
// later field, such as `site` or `uploads`, name their fields, and a field left out takes its
// default. One row covers one method, so /login has a row for GET and another for POST. The bodies
// are a starting point: register_all adds the sender check, the configured upload limit and the
// API's answer to an overlong body. The array lives as long as the program, so route_rows can hand
// out a view of it.
constexpr RouteRow kRows[] = {
    // The pages.
    {"GET", "/", Routes::Misc::home, kDefaultBody},
    {"GET", "/privacy", Routes::Misc::privacy, kDefaultBody},
    {"GET", "/licenses", Routes::Misc::licenses, kDefaultBody},
    {"GET", "/redirect", Frontend::Misc::redirect_to_instance, kDefaultBody},
    {"GET", "/watch", Routes::Watch::handle, kDefaultBody},
    {"POST", "/watch_ajax", Routes::Watch::watch_ajax, kDefaultBody},
    {"GET", "/watch/:id", Routes::Watch::redirect, kDefaultBody},
    {"GET", "/live/:id", Routes::Watch::redirect, kDefaultBody},
    {"GET", "/shorts/:id", Routes::Watch::redirect, kDefaultBody},
    {"GET", "/clip/:clip", Routes::Watch::clip, kDefaultBody},
    {"GET", "/w/:id", Routes::Watch::redirect, kDefaultBody},
    {"GET", "/v/:id", Routes::Watch::redirect, kDefaultBody},
    {"GET", "/e/:id", Routes::Watch::redirect, kDefaultBody},
    // The download form changes nothing; it only fetches.
    {.method = "POST", .path = "/download", .handler = Routes::Download::download, .site = SiteRule::AnySite},
    {"GET", "/embed/", Routes::Embed::redirect, kDefaultBody},
    {"GET", "/embed/:id", Routes::Embed::show, kDefaultBody},
    {"GET", "/playlist", Routes::Playlists::show, kDefaultBody},
    {"GET", "/mix", Routes::Playlists::mix, kDefaultBody},
    {"GET", "/create_playlist", Routes::Playlists::new_, kDefaultBody},
    {"POST", "/create_playlist", Routes::Playlists::create_playlist, kDefaultBody},
    {"GET", "/subscribe_playlist", Routes::Playlists::subscribe_page, kDefaultBody},
    {"POST", "/subscribe_playlist", Routes::Playlists::subscribe_playlist, kDefaultBody},
    {"GET", "/edit_playlist", Routes::Playlists::edit, kDefaultBody},
    {"POST", "/edit_playlist", Routes::Playlists::update_playlist, kDefaultBody},
    {"GET", "/delete_playlist", Routes::Playlists::delete_page, kDefaultBody},
    {"POST", "/delete_playlist", Routes::Playlists::delete_playlist, kDefaultBody},
    {"GET", "/add_playlist_items", Routes::Playlists::add_playlist_items_page, kDefaultBody},
    {"POST", "/playlist_ajax", Routes::Playlists::playlist_ajax, kDefaultBody},
    {"GET", "/watch_videos", Routes::Watch::watch_videos, kDefaultBody},
    {"GET", "/opensearch.xml", Frontend::Misc::opensearch, kDefaultBody},
    {"GET", "/results", Frontend::Misc::results, kDefaultBody},
    {"GET", "/search", Routes::Search::search, kDefaultBody},
    {.method = "POST", .path = "/search", .handler = Routes::Search::search, .site = SiteRule::AnySite},
    {"GET", "/hashtag/:hashtag", Routes::Search::hashtag, kDefaultBody},
    {"GET", "/view_all_playlists", view_all_playlists, kDefaultBody},
    {"GET", "/login", Routes::Login::login_page, kDefaultBody},
    {"POST", "/login", Routes::Login::login, kDefaultBody},
    {"POST", "/signout", Routes::Login::signout, kDefaultBody},
    {"GET", "/change_password", Routes::Account::get_change_password, kDefaultBody},
    {"POST", "/change_password", Routes::Account::post_change_password,
     Http::RequestBody::refused_as_page(Routes::Account::change_password_too_large)},
    {"GET", "/delete_account", Routes::Account::get_delete, kDefaultBody},
    {"POST", "/delete_account", Routes::Account::post_delete, kDefaultBody},
    {"GET", "/clear_watch_history", Routes::Account::get_clear_history, kDefaultBody},
    {"POST", "/clear_watch_history", Routes::Account::post_clear_history, kDefaultBody},
    {"GET", "/authorize_token", Routes::Account::get_authorize_token, kDefaultBody},
    {"POST", "/authorize_token", Routes::Account::post_authorize_token, kDefaultBody},
    {"GET", "/token_manager", Routes::Account::token_manager, kDefaultBody},
    {"POST", "/token_ajax", Routes::Account::token_ajax, kDefaultBody},
    {"GET", "/preferences", Routes::PreferencesRoute::show, kDefaultBody},
    {"POST", "/preferences", Routes::PreferencesRoute::update, kDefaultBody},
    {.method = "GET",
     .path = "/toggle_theme",
     .handler = Routes::PreferencesRoute::toggle_theme,
     .site = SiteRule::Navigation},
    {"GET", "/data_control", Routes::PreferencesRoute::data_control, kDefaultBody},
    // The data-control form's files, up to the configured `max_upload_size`.
    {.method = "POST",
     .path = "/data_control",
     .handler = Routes::PreferencesRoute::update_data_control,
     .body = {.check_head = senders_first<SiteRule::ByMethod, Routes::PreferencesRoute::check_data_control_head>},
     .uploads = true},
    // The media routes.
    {"GET", "/ggpht/*", Routes::Images::ggpht, kDefaultBody, kMedia},
    {"OPTIONS", "/sb/:authority/:id/:storyboard/:index", Routes::Images::storyboard_preflight, kDefaultBody, kMedia},
    {"GET", "/sb/:authority/:id/:storyboard/:index", Routes::Images::get_storyboard, kDefaultBody, kMedia},
    {"GET", "/s_p/:id/:name", Routes::Images::s_p_image, kDefaultBody, kMedia},
    {"GET", "/yts/img/:name", Routes::Images::yts_image, kDefaultBody, kMedia},
    {"GET", "/vi/:id/:name", Routes::Images::thumbnails, kDefaultBody, kMedia},
    {"GET", "/pl_c/:id/:name", Routes::Images::cover_image, kDefaultBody, kMedia},
    {"GET", "/tvfilm_banner/:id/:name", Routes::Images::cover_image, kDefaultBody, kMedia},
    {"GET", "/api/manifest/dash/id/:id", Routes::API::Manifest::get_dash_video_id, kDefaultBody, kMedia},
    {"GET", "/api/manifest/dash/id/videoplayback", Routes::VideoPlayback::get_dash_video_playback, kDefaultBody,
     kMedia},
    {"GET", "/api/manifest/dash/id/videoplayback/*", Routes::VideoPlayback::get_dash_video_playback_path, kDefaultBody,
     kMedia},
    {"OPTIONS", "/api/manifest/dash/id/videoplayback", Routes::VideoPlayback::options_video_playback, kDefaultBody,
     kMedia},
    {"OPTIONS", "/api/manifest/dash/id/videoplayback/*", Routes::VideoPlayback::options_video_playback, kDefaultBody,
     kMedia},
    {"GET", "/api/manifest/hls_playlist/*", Routes::API::Manifest::get_hls_playlist, kDefaultBody, kMedia},
    {"GET", "/api/manifest/hls_variant/*", Routes::API::Manifest::get_hls_variant, kDefaultBody, kMedia},
    {"GET", "/videoplayback", Routes::VideoPlayback::get_video_playback, kDefaultBody, kMedia},
    {"GET", "/videoplayback/*", Routes::VideoPlayback::get_video_playback_path, kDefaultBody, kMedia},
    {"OPTIONS", "/videoplayback", Routes::VideoPlayback::options_video_playback, kDefaultBody, kMedia},
    {"OPTIONS", "/videoplayback/*", Routes::VideoPlayback::options_video_playback, kDefaultBody, kMedia},
    // The download form's target: its refusals are pages.
    {"GET", "/latest_version", Routes::VideoPlayback::latest_version, kDefaultBody},
    {"GET", "/companion/*", Routes::Companion::get_companion, kDefaultBody, kMedia},
    // Relayed to the companion, which keeps nothing of a visitor's.
    {.method = "POST",
     .path = "/companion/*",
     .handler = Routes::Companion::post_companion,
     .body = kRelayedBody,
     .family = kMedia,
     .site = SiteRule::AnySite},
    {"OPTIONS", "/companion/*", Routes::Companion::options_companion, kDefaultBody, kMedia},
    // The JSON API.
    {"GET", "/api/v1/videos/:id", V1::Videos::videos, kDefaultBody, kJson},
    {"GET", "/api/v1/storyboards/:id", V1::Videos::storyboards, kDefaultBody, kJson},
    {"GET", "/api/v1/captions/:id", V1::Videos::captions, kDefaultBody, kJson},
    {"GET", "/api/v1/annotations/:id", V1::Videos::annotations, kDefaultBody, kJson},
    {"GET", "/api/v1/comments/:id", V1::Comments::comments, kDefaultBody, kJson},
    {"GET", "/api/v1/clips/:id", V1::Videos::clips, kDefaultBody, kJson},
    {"GET", "/api/v1/transcripts/:id", V1::Videos::transcripts, kDefaultBody, kJson},
    {"GET", "/api/v1/trending", V1::Feeds::trending, kDefaultBody, kJson},
    {"GET", "/api/v1/popular", V1::Feeds::popular, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid", V1::Channels::home, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/latest", V1::Channels::latest, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/videos", V1::Channels::videos, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/shorts", V1::Channels::shorts, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/streams", V1::Channels::streams, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/podcasts", V1::Channels::podcasts, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/releases", V1::Channels::releases, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/courses", V1::Channels::courses, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/playlists", V1::Channels::playlists, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/community", V1::Channels::community, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/posts", V1::Channels::community, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/channels", V1::Channels::channels, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/search", V1::Channels::search, kDefaultBody, kJson},
    {"GET", "/api/v1/post/:id", V1::Channels::post, kDefaultBody, kJson},
    {"GET", "/api/v1/post/:id/comments", V1::Channels::post_comments, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/comments/:ucid", V1::Channels::channel_comments_redirect, kDefaultBody, kJson},
    {"GET", "/api/v1/channels/:ucid/comments", V1::Channels::channel_comments_redirect, kDefaultBody, kJson},
    {"GET", "/api/v1/search", V1::Search::search, kDefaultBody, kJson},
    {"GET", "/api/v1/search/suggestions", V1::Search::suggestions, kDefaultBody, kJson},
    {"GET", "/api/v1/hashtag/:hashtag", V1::Search::hashtag, kDefaultBody, kJson},
    {"GET", "/api/v1/auth/preferences", V1::Authenticated::get_preferences, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/preferences", V1::Authenticated::set_preferences, kDefaultBody, kSignedIn},
    {"GET", "/api/v1/auth/export/pavona", V1::Authenticated::export_account, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/import/pavona", V1::Authenticated::import_account, kAccountDocument, kSignedIn},
    {"GET", "/api/v1/auth/history", V1::Authenticated::get_history, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/history/:id", V1::Authenticated::mark_watched, kDefaultBody, kSignedIn},
    {"DELETE", "/api/v1/auth/history/:id", V1::Authenticated::mark_unwatched, kDefaultBody, kSignedIn},
    {"DELETE", "/api/v1/auth/history", V1::Authenticated::clear_history, kDefaultBody, kSignedIn},
    {"GET", "/api/v1/auth/feed", V1::Authenticated::feed, kDefaultBody, kSignedIn},
    {"GET", "/api/v1/auth/subscriptions", V1::Authenticated::get_subscriptions, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/subscriptions/:ucid", V1::Authenticated::subscribe_channel, kDefaultBody, kSignedIn},
    {"DELETE", "/api/v1/auth/subscriptions/:ucid", V1::Authenticated::unsubscribe_channel, kDefaultBody, kSignedIn},
    {"GET", "/api/v1/auth/playlists", V1::Authenticated::list_playlists, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/playlists", V1::Authenticated::create_playlist, kDefaultBody, kSignedIn},
    {"PATCH", "/api/v1/auth/playlists/:plid", V1::Authenticated::update_playlist_attribute, kDefaultBody, kSignedIn},
    {"DELETE", "/api/v1/auth/playlists/:plid", V1::Authenticated::delete_playlist, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/playlists/:plid/videos", V1::Authenticated::insert_video_into_playlist, kDefaultBody,
     kSignedIn},
    {"DELETE", "/api/v1/auth/playlists/:plid/videos/:index", V1::Authenticated::delete_video_in_playlist, kDefaultBody,
     kSignedIn},
    {"GET", "/api/v1/auth/tokens", V1::Authenticated::get_tokens, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/tokens/register", register_token, kDefaultBody, kSignedIn},
    {"POST", "/api/v1/auth/tokens/unregister", V1::Authenticated::unregister_token, kDefaultBody, kSignedIn},
    {.method = "GET",
     .path = "/api/v1/auth/notifications",
     .handler = V1::Authenticated::notifications,
     .body = kDefaultBody,
     .family = kSignedIn,
     .only_with_notifications = true},
    {.method = "POST",
     .path = "/api/v1/auth/notifications",
     .handler = V1::Authenticated::notifications,
     .body = kDefaultBody,
     .family = kSignedIn,
     .only_with_notifications = true},
    {"GET", "/api/v1/stats", V1::Misc::stats, kDefaultBody, kJson},
    {"GET", "/api/v1/playlists/:plid", V1::Playlists::get_playlist, kDefaultBody, kJson},
    {"GET", "/api/v1/auth/playlists/:plid", V1::Playlists::get_playlist, kDefaultBody, kSignedIn},
    {"GET", "/api/v1/mixes/:rdid", V1::Playlists::mixes, kDefaultBody, kJson},
    {"GET", "/api/v1/resolveurl", V1::Misc::resolve_url, kDefaultBody, kJson},
    // The channel pages and the addresses that lead to a channel.
    {"GET", "/channel/:ucid", Routes::Channels::videos, kDefaultBody},
    {"GET", "/channel/:ucid/home", Routes::Channels::videos, kDefaultBody},
    {"GET", "/channel/:ucid/videos", Routes::Channels::videos, kDefaultBody},
    {"GET", "/channel/:ucid/shorts", Routes::Channels::shorts, kDefaultBody},
    {"GET", "/channel/:ucid/streams", Routes::Channels::streams, kDefaultBody},
    {"GET", "/channel/:ucid/podcasts", Routes::Channels::podcasts, kDefaultBody},
    {"GET", "/channel/:ucid/releases", Routes::Channels::releases, kDefaultBody},
    {"GET", "/channel/:ucid/courses", Routes::Channels::courses, kDefaultBody},
    {"GET", "/channel/:ucid/playlists", Routes::Channels::playlists, kDefaultBody},
    {"GET", "/channel/:ucid/community", Routes::Channels::community, kDefaultBody},
    {"GET", "/channel/:ucid/posts", Routes::Channels::community, kDefaultBody},
    {"GET", "/channel/:ucid/channels", Routes::Channels::channels, kDefaultBody},
    {"GET", "/channel/:ucid/about", Routes::Channels::about, kDefaultBody},
    {"GET", "/channel/:ucid/live", Routes::Channels::live, kDefaultBody},
    {"GET", "/user/:user/live", Routes::Channels::live, kDefaultBody},
    {"GET", "/c/:user/live", Routes::Channels::live, kDefaultBody},
    {"GET", "/post/:id", Routes::Channels::post, kDefaultBody},
    {"GET", "/channel/:ucid/*", Routes::Channels::other_channel_path, kDefaultBody},
    {"GET", "/c/:user", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/c/:user/:tab", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/user/:user", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/user/:user/:tab", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/@:user", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/@:user/:tab", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/attribution_link", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/attribution_link/:tab", Routes::Channels::brand_redirect, kDefaultBody},
    {"GET", "/profile", Routes::Channels::profile, kDefaultBody},
    {"GET", "/profile/*", Routes::Channels::profile, kDefaultBody},
    // The subscriptions, the feeds and the Atom feeds.
    {"POST", "/subscription_ajax", Routes::Subscriptions::subscription_ajax, kDefaultBody},
    {"GET", "/subscription_manager", Routes::Subscriptions::subscription_manager, kDefaultBody},
    {"GET", "/feed/playlists", Routes::Feeds::playlists, kDefaultBody},
    {"GET", "/feed/popular", Routes::Feeds::popular, kDefaultBody},
    {"GET", "/feed/trending", Routes::Feeds::trending, kDefaultBody},
    {"GET", "/feed/subscriptions", Routes::Feeds::subscriptions, kDefaultBody},
    {"GET", "/feed/history", Routes::Feeds::history, kDefaultBody},
    {"GET", "/feed/channel/:ucid", Routes::Atom::channel, kDefaultBody},
    {"GET", "/feed/private", Routes::Atom::private_feed, kDefaultBody},
    {"GET", "/feed/playlist/:plid", Routes::Atom::playlist, kDefaultBody},
    {"GET", "/feeds/videos.xml", Routes::Atom::feed_address, kDefaultBody},
    {"GET", "/feed/webhook/:token", Routes::Atom::verify_subscription, kDefaultBody},
    // The hub's deliveries prove their sender by their signature.
    {.method = "POST",
     .path = "/feed/webhook/:token",
     .handler = Routes::Atom::receive_delivery,
     .body = kPushedFeed,
     .site = SiteRule::AnySite},
    {.method = "GET",
     .path = "/modify_notifications",
     .handler = Routes::Subscriptions::modify_notifications,
     .body = kDefaultBody,
     .only_with_notifications = true},
};

}  // namespace

namespace {

// Turns a rule known only at run time into the function built for it at compile time. A new rule
// needs a case here as well as its handling in check_sender; otherwise its rows get a null head
// check, and their bodies are read before the action can refuse the sender.
Http::RequestBody::HeadCheck sender_check(SiteRule rule) {
  switch (rule) {
    case SiteRule::ByMethod: return senders_only<SiteRule::ByMethod>;
    // Adds no check ahead of the body, as for POST /download and the hub's deliveries to
    // /feed/webhook/:token. The action still calls check_sender with this rule.
    case SiteRule::AnySite: return nullptr;
    case SiteRule::Navigation: return senders_only<SiteRule::Navigation>;
  }
  return nullptr;
}

// The last steps before a handler. Arguments taken by value live in the coroutine's frame until it
// ends, but `asked` is only a view, so the array behind it has to outlive the request, and `ctx`
// is a reference, so the context has to outlive the task. An exception from either check ends the
// coroutine before the handler is called.
Core::Task<std::string> checked(Handler handler, SiteRule site, std::span<const AskedParam> asked, RouteFamily family,
                                Http::Context& ctx) {
  // The head check may have asked this already, but register_all installs it only where the body
  // is read and the row brings no check of its own. This call covers every registered row. It
  // stands before the parameter check, so a refused sender is refused as such even when its
  // parameters are wrong too.
  check_sender(site, ctx.request());
  // The result is not used, so a parameter is refused only by an exception.
  check_asked(asked, ctx.request(), family);
  // Awaited here rather than passed on as a task, so that this frame, with its copy of the
  // handler, stays alive until the handler is done.
  co_return co_await handler(ctx);
}

}  // namespace

// Not a coroutine itself: the frame of `checked` keeps its own copies, whatever becomes of this
// object.
Core::Task<std::string> CheckedAction::operator()(Http::Context& ctx) const {
  // The members are copied by this call, while the object still exists. A coroutine member
  // function would keep only a pointer to its object and could read `handler` or `asked` through
  // it after a suspension, when the object may be gone.
  return checked(handler, site, asked, family, ctx);
}

// The table names this function above its definition, so it has to be declared ahead of kRows. It
// awaits nothing; co_return gives it the coroutine form of a handler, and its body text is what
// Http::redirect returns.
Core::Task<std::string> view_all_playlists(Http::Context& ctx) { co_return Http::redirect(ctx, "/feed/playlists"); }

// A row's handler takes only the context, while the API's register_token also wants the function
// that confirms a grant. This wrapper supplies the one from the account pages, which is why its
// row lacks the V1::Authenticated prefix of its neighbours.
Core::Task<std::string> register_token(Http::Context& ctx) {
  co_return co_await V1::Authenticated::register_token(ctx, Routes::Account::confirm_token_grant);
}

// Shows the table as written, not what the server serves: it includes rows that register_all
// leaves out, and bodies without the checks, limit and answers added there. The view points into
// constant storage, so a caller may keep it.
std::span<const RouteRow> route_rows() { return kRows; }

// Adds the routes in table order. The order of the steps within a pass counts: the sender check
// depends on the body as the row wrote it, the upload settings come next, and the API's answer to
// an overlong body comes last, so that it replaces an earlier one. Nothing is remembered between
// calls, so a second call on the same server would hand it the same routes again.
void register_all(Http::Server& server, const Config& config) {
  for (const RouteRow& row : kRows) {
    // A row may stand without a handler: route_rows still lists it, but the server is given no
    // route for it.
    if (!row.handler) continue;
    // With enable_user_notifications off, GET and POST /api/v1/auth/notifications and GET
    // /modify_notifications are not registered at all. The setting is read at registration, so
    // turning it on afterwards adds no route.
    if (row.only_with_notifications && !config.enable_user_notifications) continue;
    Http::RequestBody body = row.body;
    // A body with its own check keeps it, as /data_control does with senders_first. A body that is
    // not read gets none, and its sender is checked by the action alone. Otherwise the row's rule
    // decides; for AnySite sender_check returns null, so check_head stays empty.
    if (!body.check_head && body.read) body.check_head = sender_check(row.site);
    if (row.uploads) {
      // A negative setting has to be raised to 0 before the cast, since -1 as an unsigned 64-bit
      // number is 18446744073709551615, which would be no limit in effect. A setting of 1048576
      // passes unchanged. In the table only POST /data_control is marked `uploads`.
      body.limit = static_cast<std::uint64_t>(std::max(config.max_upload_size, 0));
      // Stored as a function, because the language is known only once a request is there to be
      // refused.
      body.too_large = upload_too_large;
    }
    // Only the answer to an overlong body changes here, not the limit: POST
    // /api/v1/auth/import/pavona keeps the bound of kAccountDocument and gains the JSON text.
    // Pages and media routes keep what their body settings say, as POST /change_password does with
    // its own page.
    if (body.read && (row.family == kJson || row.family == kSignedIn)) {
      body.too_large = api_too_large;
      // Text and type are set together; with the text alone, the JSON would go out under whatever
      // type the body settings held before.
      body.too_large_type = "application/json";
    }
    // The asked parameters are looked up by method and path once, at registration, and each
    // request then uses the same view. What asked_params points to must therefore last as long as
    // the server's routes.
    const CheckedAction action{row.handler, row.site, asked_params(row.method, row.path), row.family};
    // The action and the failure answer get the same family, so a refusal by the checks in the
    // action takes the same form as one from the handler: for /api/v1/stats both are Json, and
    // failure_answer gives answer_of<RouteFamily::Json>. `action` and `body` are locals of this
    // pass, so they cannot be kept by reference.
    server.route(std::string{row.method}, std::string{row.path}, action, body, failure_answer(row.family));
  }
}

}  // namespace Pavona::Routing
