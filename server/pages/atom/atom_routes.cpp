/*
 * Answers feed requests by gathering videos from the database or the platform and handing them to
 * the Atom writers as uniform entries. The handlers that produce a feed set the content type
 * before anything can fail, so their refusals carry it too. They then check the values from the
 * path and query, read what was asked for, and build the document with the request's own address
 * as its self link. A playlist that comes from the platform is the exception: its XML is rewritten
 * in place rather than rebuilt from entries. The address handler at the end writes no feed and
 * only redirects.
 */
#include "server/pages/atom/atom_routes.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/shared_reads.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/subscription_feed.hpp"
#include "server/content/users/users.hpp"
#include "server/pages/atom/atom_document.hpp"
#include "server/pages/atom/platform_feed.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"
#include "server/web/http/asked_values.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace Pavona::Routes::Atom {

namespace {

using Pavona::Atom::VideoEntry;

// Bounds only a count given in the request; the account's own preference is used as it is stored.
constexpr std::int32_t kMaxResults = 1500;

void set_atom_type(Http::Context& ctx) { ctx.response().set_content_type("application/atom+xml"); }

// The message goes into the element without escaping, so it has to be text free of markup, as the
// fixed messages of the callers here are.
std::string atom_error(Http::Context& ctx, int status, std::string_view message) {
  ctx.response().set_status(status);
  return "<error>" + std::string(message) + "</error>";
}

std::string refusal(Http::Context& ctx, int status) {
  ctx.response().set_status(status);
  return {};
}

// A missing value and an unreadable one give the same nullopt, so "page=abc" acts as if no page
// had been asked for, and the caller's default applies.
std::optional<std::int32_t> query_int32(Http::Context& ctx, std::string_view name) {
  const std::optional<std::string_view> text = ctx.request().query().get(name);
  if (!text) return std::nullopt;
  try {
    return to_int32(*text);
  } catch (const InvalidNumber&) {
    return std::nullopt;
  }
}

std::string path_value(Http::Context& ctx, std::string_view name) {
  return std::string(ctx.request().path_param(name).value_or(""));
}

// The request's own address under the public base: the feed's self link.
std::string self_link(Http::Context& ctx) { return ctx.services().public_base_url + ctx.request().target(); }

// `updated` is set here and in no other entry this code builds, while description and views stay
// unset; the writer picks the entry's form by which fields are present.
VideoEntry private_entry(const ChannelVideo& video) {
  VideoEntry entry;
  entry.id = video.id;
  entry.ucid = video.ucid;
  entry.title = video.title;
  entry.author = video.author;
  entry.published = video.published;
  entry.updated = video.updated;
  return entry;
}

// All three optional fields stay unset, which gives the plainest form of an entry.
VideoEntry playlist_entry(const PlaylistVideo& video) {
  VideoEntry entry;
  entry.id = video.id;
  entry.ucid = video.ucid;
  entry.title = video.title;
  entry.author = video.author;
  entry.published = video.published;
  return entry;
}

// The playlist row is read first because its count and index steer the second query, and an empty
// playlist skips that query altogether. `plid` is a reference into the calling handler, which
// awaits this task and so keeps the string alive across the suspensions.
Core::Task<std::string> local_playlist(Http::Context& ctx, const std::string& plid) {
  Pg::Pool& db = ctx.services().database_pool();
  const std::optional<PavonaPlaylist> found = co_await Database::Playlists::select(db, plid);
  if (!found) co_return refusal(ctx, 404);
  const PavonaPlaylist& playlist = *found;
  std::vector<PlaylistVideo> videos;
  if (playlist.video_count >= 1) videos = co_await Database::PlaylistVideos::select(db, plid, playlist.index, 100, 0);
  // Videos may already have been read at this point, but none has been written out. The owner is
  // recognised by comparing the signed-in email with the playlist's author, and a request without
  // a user is refused like one from another account. Other privacy values pass without a user.
  if (playlist.privacy == PlaylistPrivacy::Private) {
    const User* user = Users::user_of(ctx);
    if (!user || user->email != playlist.author) co_return atom_error(ctx, 404, "Playlist does not exist.");
  }

  std::vector<VideoEntry> entries;
  entries.reserve(videos.size());
  for (const PlaylistVideo& video : videos) entries.push_back(playlist_entry(video));
  co_return Pavona::Atom::playlist_document({plid, playlist.title, playlist.author}, entries,
                                            ctx.services().public_base_url, self_link(ctx));
}

}  // namespace

Core::Task<std::string> channel(Http::Context& ctx) {
  set_atom_type(ctx);
  const std::string ucid = path_value(ctx, "ucid");
  // The id is joined to the platform address and to the shared read's key below without encoding,
  // so this check has to come before both.
  if (!Http::fits(Http::AskedShape::Id, ucid)) co_return atom_error(ctx, 400, "Invalid channel ucid provided.");
  const std::string params(ctx.request().query().get("params").value_or(""));

  // The platform's feed is read and its entries made once for the askers of the same channel
  // while that runs; each writes its own document.
  YtBackend::YoutubeConnectionPool& platform = ctx.services().platform_client_pool();
  // A 404 becomes nullopt, so an unknown channel stays distinct from a known one whose feed has no
  // entries, which gives an empty vector. Either result is shared among the waiting askers.
  auto read = [&platform, &ucid]() -> Core::Task<std::optional<std::vector<VideoEntry>>> {
    YoutubeAPI::Page answer = co_await YoutubeAPI::get_page(platform, "/feeds/videos.xml?channel_id=" + ucid);
    if (answer.status == 404) co_return std::nullopt;
    // Reading the platform's XML takes milliseconds: on the blocking pool, which frees it there.
    Core::Task<std::vector<VideoEntry>> reading =
        Core::run_blocking([body = std::move(answer.body)] { return Pavona::Atom::channel_feed_entries(body); });
    co_return co_await std::move(reading);
  };
  // The prefix keeps this read apart from others in the same table. `params` is left out of the
  // key because the entries don't depend on it; it matters only when each asker writes its
  // document.
  Core::Task<std::shared_ptr<const std::optional<std::vector<VideoEntry>>>> reading =
      Core::shared_read(platform.reads(), "channel feed\n" + ucid, read);
  const std::shared_ptr<const std::optional<std::vector<VideoEntry>>> entries = co_await std::move(reading);
  // One dereference reaches the shared optional and two reach the vector. Both are const, since
  // other askers may be reading the same entries.
  if (!*entries) co_return atom_error(ctx, 404, "Channel does not exist.");
  co_return Pavona::Atom::channel_document(ucid, **entries, ctx.services().public_base_url, self_link(ctx), params);
}

// The token alone decides whose feed is written, while the language of the title comes from the
// request's preferences, not from the account's.
Core::Task<std::string> private_feed(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  set_atom_type(ctx);
  const std::optional<std::string_view> token = ctx.request().query().get("token");
  if (!token) co_return refusal(ctx, 403);
  std::string_view key = *token;
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  // No token is other text than UTF-8, and the database refuses to compare with it.
  if (!Http::is_utf8(key)) co_return atom_error(ctx, 400, "Invalid token provided.");
  Pg::Pool& db = ctx.services().database_pool();
  const std::optional<User> user = co_await Database::Users::select_by_token(db, key);
  if (!user) co_return refusal(ctx, 403);

  const std::optional<std::int32_t> asked = query_int32(ctx, "max_results");
  // 5000 becomes 1500 and -3 becomes 0, while a missing or unreadable number falls back to the
  // account's preference.
  const std::int32_t max_results = asked ? std::clamp(*asked, 0, kMaxResults) : user->preferences.max_results;
  const std::int32_t page = std::max(query_int32(ctx, "page").value_or(1), 1);
  const std::string params(ctx.request().query().get("params").value_or(""));
  const SubscriptionFeed subscriptions = co_await get_subscription_feed(db, *user, max_results, page);

  std::vector<VideoEntry> entries;
  // The loop goes over pointers because a braced list of the vectors themselves would copy both.
  for (const std::vector<ChannelVideo>* list : {&subscriptions.notifications, &subscriptions.videos}) {
    for (const ChannelVideo& video : *list) entries.push_back(private_entry(video));
  }
  co_return Pavona::Atom::private_document(I18n::translate(locale, "Pavona Private Feed for `x`", user->email), entries,
                                           ctx.services().public_base_url, self_link(ctx), params);
}

Core::Task<std::string> playlist(Http::Context& ctx) {
  Users::preferences_of(ctx);
  set_atom_type(ctx);
  const std::string plid = path_value(ctx, "plid");
  // An id no playlist could have is refused before the platform is asked.
  if (!Http::fits(Http::AskedShape::Id, plid)) co_return atom_error(ctx, 400, "Invalid playlist ID");
  if (plid.starts_with("PV")) co_return co_await local_playlist(ctx, plid);

  // Parsed and written out again rather than passed on as typed, because the rewriting appends
  // this text to the watch addresses as it stands.
  const std::string params = Web::QueryParams::parse(ctx.request().query().get("params").value_or("")).to_string();
  YoutubeAPI::Page answer = co_await YoutubeAPI::get_page(
      ctx.services().platform_client_pool(), "/feeds/videos.xml?playlist_id=" + Percent::form_encode(plid));
  if (answer.status == 404) co_return atom_error(ctx, 404, "Playlist does not exist.");
  // Reading the platform's XML and writing it back take milliseconds: on the blocking pool,
  // from copies of what they read.
  Core::Task<std::string> rewriting =
      Core::run_blocking([body = std::move(answer.body), base = ctx.services().public_base_url, params] {
        return Pavona::Atom::rewritten_playlist_feed(body, base, params);
      });
  co_return co_await std::move(rewriting);
}

// The order of this table decides, not that of the query: with both "playlist_id=X" and
// "channel_id=Y" the redirect leads to "/feed/channel/Y". The value is encoded, so a slash or
// question mark in it can't change the path.
Core::Task<std::string> feed_address(Http::Context& ctx) {
  const Web::QueryParams& query = ctx.request().query();
  for (const auto& [name, path] : {std::pair<std::string_view, std::string_view>{"channel_id", "/feed/channel/"},
                                   {"user", "/feed/channel/"},
                                   {"playlist_id", "/feed/playlist/"}}) {
    if (const std::optional<std::string_view> value = query.get(name))
      co_return Http::redirect(ctx, std::string(path) + Percent::form_encode(*value));
  }
  co_return std::string();
}

}  // namespace Pavona::Routes::Atom
