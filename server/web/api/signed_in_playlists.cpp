/*
 * Lets a signed-in user list, create, change and delete playlists and add or remove their videos.
 * Handlers that change an existing playlist first load it through owned_playlist and answer with
 * refusal when that yields none, so nothing is written before ownership is settled. Limits and
 * entry keys are checked against the loaded copy first and then again by the database call,
 * because other requests may act between the two. Success statuses are set only after the database
 * work is done.
 */
#include "server/web/api/signed_in_playlists.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/database/playlist_entries.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/content/jsonify/playlists.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Authenticated {

namespace {

using Core::Task;

constexpr std::string_view kNoPlaylist = "Playlist does not exist.";

// The body member `key` as a string; nothing when it is absent or null. Another JSON type
// throws Json::TypeError.
std::optional<std::string> string_member(const boost::json::object& body, std::string_view key) {
  const boost::json::value* value = body.if_contains(key);
  // Absent and null look alike to callers; those that must tell them apart ask body.contains
  // first.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw Json::TypeError(key, boost::json::kind::string, value->kind());
  return std::string(value->get_string());
}

// Drops the angle brackets but keeps what stands between them, so "<b>Mix</b>" becomes "bMix/b";
// playlist_title then works on what is left.
std::string clean_title(std::string_view title) {
  std::string kept;
  kept.reserve(title.size());
  for (char c : title) {
    if (c != '<' && c != '>') kept += c;
  }
  return playlist_title(kept);
}

std::string playlist_location(Http::Context& ctx, std::string_view plid) {
  return ctx.services().public_base_url + "/api/v1/auth/playlists/" + std::string(plid);
}

// Writes the key in upper-case hexadecimal without prefix or leading zeros: 255 gives "FF".
std::string hex_key(std::int64_t key) {
  // A 64-bit number takes at most 16 hexadecimal digits. std::to_chars writes no terminating zero,
  // so the text is built from the end pointer it returns.
  char digits[17];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(key), 16).ptr;
  std::string text(digits, end);
  // In ASCII a lower-case letter lies 32 above its capital: 'a' is 97 and 'A' is 65. Digits pass
  // unchanged.
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
  return text;
}

// The entry key of a path: hexadecimal digits of a signed 64-bit number.
std::int64_t read_hex_key(std::string_view text) {
  std::int64_t key = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), key, 16);
  // The whole text must be consumed: "1F" gives 31, while "1FZ" stops at the "Z" and "0x1F" at the
  // "x", and both are rejected. Either letter case is read, so a nonnegative key written by
  // hex_key comes back as the same number.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) throw InvalidNumber("Int64", text);
  return key;
}

// A key no entry of any playlist can guess: 8 secure random bytes with the top bit cleared.
const User& signed_in_user(Http::Context& ctx) { return Users::required(Users::state_of(ctx).user, "user"); }

std::string plid_of(Http::Context& ctx) {
  return std::string(ctx.request().path_param("plid").value_or(std::string_view{}));
}

// The answer to a change of a playlist the user does not own: another user's private playlist
// is not told apart from one that does not exist.
std::string refusal(Http::Context& ctx, OwnedPlaylist::Claim claim) {
  // Called only when owned_playlist gave no playlist; every claim other than Others falls through
  // to the 404.
  if (claim == OwnedPlaylist::Claim::Others) return Routing::error_json_helper(ctx, 403, "Invalid user");
  return Routing::error_json_helper(ctx, 404, kNoPlaylist);
}

}  // namespace

Task<std::string> list_playlists(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  Pg::Pool& db = ctx.services().database_pool();
  const std::vector<PavonaPlaylist> playlists = co_await Database::Playlists::select_all(db, user.email);
  std::string body;
  Json::Builder json(body);
  {
    auto array = json.array();
    for (const PavonaPlaylist& playlist : playlists) {
      // The videos are fetched one playlist after another while the outer array stays open, so the
      // answer keeps the order in which select_all gave the playlists.
      const std::vector<PlaylistVideo> videos = co_await get_playlist_videos(db, playlist, 0);
      JSONify::APIv1::playlist(playlist, videos, 0, json, ctx.services().public_base_url);
    }
  }
  co_return body;
}

Task<std::string> create_playlist(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const boost::json::object body = json_body_fields(ctx);

  const std::optional<std::string> title = string_member(body, "title");
  // A null title is refused like an absent one. The body is checked in full before the database is
  // asked anything.
  if (!title) throw Http::Refusal(400, "Invalid title.");
  const std::string cleaned = clean_title(*title);
  const std::optional<std::string> privacy_text = string_member(body, "privacy");
  const std::optional<PlaylistPrivacy> privacy =
      privacy_text ? parse_playlist_privacy(*privacy_text) : std::optional<PlaylistPrivacy>{};
  // An absent, a null and an unknown privacy all end here, as each leaves the optional empty.
  if (!privacy) throw Http::Refusal(400, "Invalid privacy setting.");

  Pg::Pool& db = ctx.services().database_pool();
  // This early count spares the insert in the plain case but cannot decide alone: with one place
  // left, two simultaneous requests could both pass it. The limit is therefore handed to the
  // creation as well, whose empty result gives the same refusal.
  if (co_await Database::Playlists::count_owned_by(db, user.email) >= kMaxPlaylists) {
    throw Http::Refusal(400, "User cannot have more than 100 playlists.");
  }
  const std::optional<PavonaPlaylist> created =
      co_await Pavona::create_playlist_within(db, cleaned, *privacy, user, kMaxPlaylists);
  if (!created) throw Http::Refusal(400, "User cannot have more than 100 playlists.");
  const PavonaPlaylist& playlist = *created;

  ctx.response().set_header("Location", playlist_location(ctx, playlist.id));
  ctx.response().set_status(201);
  std::string answer;
  Json::Builder json(answer);
  {
    auto object = json.object();
    json.field("title", playlist.title);
    json.field("playlistId", playlist.id);
  }
  co_return answer;
}

Task<std::string> update_playlist_attribute(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::string plid = plid_of(ctx);
  if (plid.empty()) throw Http::Refusal(400, "A playlist ID is required");

  OwnedPlaylist owned = co_await owned_playlist(ctx.services().database_pool(), plid, user);
  if (!owned.playlist) co_return refusal(ctx, owned.claim);
  // A reference into owned, which must therefore stay alive until the update below.
  const PavonaPlaylist& stored = *owned.playlist;

  // The body is read only after the ownership check, so a user who may not change the playlist
  // gets the refusal whatever the body holds.
  const boost::json::object body = json_body_fields(ctx);
  // The title must be named but may be null, which keeps the stored one; privacy and description
  // may be left out altogether.
  if (!body.contains("title")) throw Json::MissingMember("title");
  const std::optional<std::string> title_text = string_member(body, "title");
  const std::string title = title_text ? clean_title(*title_text) : stored.title;

  PlaylistPrivacy privacy = stored.privacy;
  if (const std::optional<std::string> privacy_text = string_member(body, "privacy")) {
    const std::optional<PlaylistPrivacy> parsed = parse_playlist_privacy(*privacy_text);
    if (!parsed) throw std::invalid_argument("Unknown enum PlaylistPrivacy value: " + *privacy_text);
    privacy = *parsed;
  }

  std::string description = stored.description;
  if (const std::optional<std::string> text = string_member(body, "description")) {
    description = *text;
    // Carriage returns are dropped so that lines end in a bare newline: "a\r\nb" is stored as
    // "a\nb". An empty description is a value too and clears the stored one.
    std::erase(description, '\r');
  }

  // The comparison uses the cleaned values, so sending back what is stored, or a title differing
  // only in removed brackets, leaves the update time as it was. The row is written either way.
  const bool changed = title != stored.title || privacy != stored.privacy || description != stored.description;
  const Time updated = changed ? current_time() : stored.updated;
  co_await Database::Playlists::update(ctx.services().database_pool(), plid, title, privacy, description, updated);
  ctx.response().set_status(204);
  co_return std::string();
}

Task<std::string> delete_playlist(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::string plid = plid_of(ctx);
  OwnedPlaylist owned = co_await owned_playlist(ctx.services().database_pool(), plid, user);
  if (!owned.playlist) co_return refusal(ctx, owned.claim);
  // Takes only the id and no user, so the ownership check above is what guards this call.
  co_await Database::PlaylistEntries::delete_playlist(ctx.services().database_pool(), plid);
  ctx.response().set_status(204);
  co_return std::string();
}

Task<std::string> insert_video_into_playlist(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::string plid = plid_of(ctx);
  OwnedPlaylist owned = co_await owned_playlist(ctx.services().database_pool(), plid, user);
  if (!owned.playlist) co_return refusal(ctx, owned.claim);
  const PavonaPlaylist& playlist = *owned.playlist;

  const std::int32_t limit = CONFIG().playlist_length_limit;
  // A negative limit is raised to 0 first, because cast to an unsigned size it would become huge
  // and admit everything. With a limit of 500, a playlist of 499 entries passes and one of 500 is
  // refused, before a video is looked up for it.
  if (playlist.index.size() >= static_cast<std::size_t>(std::max(limit, 0))) {
    co_return Routing::error_json_helper(ctx, 400,
                                         "Playlist cannot have more than " + std::to_string(limit) + " videos");
  }

  const boost::json::object body = json_body_fields(ctx);
  // A missing "videoId" throws, while one that is null passes here and gets the 403 below.
  if (!body.contains("videoId")) throw Json::MissingMember("videoId");
  const std::optional<std::string> video_id = string_member(body, "videoId");
  if (!video_id) throw Http::Refusal(403, "Invalid videoId");

  // A video that cannot be had is this endpoint's own answer (404, or 500 with its reason), not
  // the signed-in API's 403 for what escapes an endpoint.
  const Video video = co_await json_or_error(
      ctx, Videos::get_video(ctx.services().database_pool(), ctx.services().videos(), *video_id));

  const PlaylistVideo entry = new_playlist_entry(video, plid);
  // Checked again with the playlist locked: another request may have filled it meanwhile.
  const Database::PlaylistEntries::Change change =
      co_await Database::PlaylistEntries::add(ctx.services().database_pool(), entry, limit);
  if (change == Database::PlaylistEntries::Change::NoPlaylist) throw Http::Refusal(404, kNoPlaylist);
  if (change == Database::PlaylistEntries::Change::Full) {
    co_return Routing::error_json_helper(ctx, 400,
                                         "Playlist cannot have more than " + std::to_string(limit) + " videos");
  }

  // entry.index is the entry's key, not its place in the playlist; it is the form
  // delete_video_in_playlist reads back from the path.
  const std::string key = hex_key(entry.index);
  ctx.response().set_header("Location", playlist_location(ctx, plid) + "/videos/" + key);
  ctx.response().set_status(201);
  std::string answer;
  Json::Builder json(answer);
  // The position is the number of entries loaded before the insert, counted from zero: with three
  // videos already there, the new one is reported at 3.
  JSONify::APIv1::playlist_video(entry, json, static_cast<std::int32_t>(playlist.index.size()),
                                 ctx.services().public_base_url);
  co_return answer;
}

Task<std::string> delete_video_in_playlist(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const User& user = signed_in_user(ctx);
  const std::string plid = plid_of(ctx);
  // The key is parsed before the database is touched, so a malformed one throws InvalidNumber
  // whoever owns the playlist.
  const std::int64_t key = read_hex_key(ctx.request().path_param("index").value_or(std::string_view{}));
  OwnedPlaylist owned = co_await owned_playlist(ctx.services().database_pool(), plid, user);
  if (!owned.playlist) co_return refusal(ctx, owned.claim);
  const std::vector<std::int64_t>& index = owned.playlist->index;
  // The loaded index answers for a key that was never there without a write.
  if (std::find(index.begin(), index.end(), key) == index.end()) {
    throw Http::Refusal(404, "Playlist does not contain index");
  }
  const Database::PlaylistEntries::Change change =
      co_await Database::PlaylistEntries::remove(ctx.services().database_pool(), key, plid);
  if (change == Database::PlaylistEntries::Change::NoPlaylist) throw Http::Refusal(404, kNoPlaylist);
  // The entry was in the loaded index but may have been removed since by another request; the
  // client gets the same 404 as for an unknown key.
  if (change == Database::PlaylistEntries::Change::NoEntry) {
    throw Http::Refusal(404, "Playlist does not contain index");
  }
  ctx.response().set_status(204);
  co_return std::string();
}

}  // namespace Pavona::Routes::API::V1::Authenticated
