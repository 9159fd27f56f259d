#include "server/web/api/playlists.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/lengths.hpp"
#include "server/content/database/playlist_videos.hpp"
#include "server/content/jsonify/playlists.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace Pavona::Routes::API::V1::Playlists {

namespace {

using Core::Task;

constexpr std::int32_t kLookBack = 50;
constexpr std::string_view kNoPlaylist = "Playlist does not exist.";

// "index", else the first entry of page "page" (pages of 100 from 1), else 0. A page whose
// first entry lies beyond 32 bits throws ArithmeticOverflow.
std::int32_t offset_of(Http::Context& ctx) {
  if (const std::optional<std::int32_t> index = query_int32(ctx, "index")) return *index;
  if (const std::optional<std::int32_t> page = query_int32(ctx, "page")) {
    return checked_mul(checked_add(*page, -1), kPlaylistPage);
  }
  return 0;
}

bool listen_of(Http::Context& ctx) {
  const std::optional<std::string> listen = query_text(ctx, "listen");
  return listen == "true" || listen == "1";
}

std::string segment(std::string_view id) { return Percent::encode(id, Percent::kUnreserved); }

// A value of the parsed answer as the panel writes it: a string as it is, a number in
// decimal; escaped for HTML text and quoted attribute values alike.
std::string plain(const boost::json::value& value) {
  if (value.is_string()) return html_escape(value.get_string());
  if (value.is_int64()) return std::to_string(value.get_int64());
  if (value.is_uint64()) return std::to_string(value.get_uint64());
  if (value.is_double()) return std::to_string(value.get_double());
  if (value.is_bool()) return value.get_bool() ? "true" : "false";
  return std::string();
}

// An id inside a link's query: percent-encoded, so that it cannot add parameters, then
// escaped for the attribute.
std::string link_id(const boost::json::value& value) {
  if (!value.is_string()) return plain(value);
  return html_escape(Percent::form_encode(value.get_string()));
}

std::string length_text(const boost::json::value& seconds) {
  const std::int64_t value = Json::as_int64(seconds);
  return recode_length_seconds(static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)));
}

// The first entry from `skip` on whose author is a non-empty string.
const boost::json::value* next_entry(const boost::json::array& videos, std::size_t skip) {
  for (std::size_t i = skip; i < videos.size(); ++i) {
    if (!Json::as_string(videos[i], "author").empty()) return &videos[i];
  }
  return nullptr;
}

// The two panels differ in the list's page, the list item's id, the watch link's index and the
// indent of the author line.
enum class Panel { Playlist, Mix };

std::string panel(const boost::json::value& answer, Panel kind, bool listen) {
  const bool playlist = kind == Panel::Playlist;
  const boost::json::array& videos = Json::as_array(answer, "videos");
  const std::string list = link_id(Json::at(answer, playlist ? "playlistId" : "mixId"));
  std::string html = std::string("<h3>\n  <a href=\"/") + (playlist ? "playlist" : "mix") + "?list=" + list +
                     "\" dir=\"auto\">\n    " + plain(Json::at(answer, "title")) +
                     "\n  </a>\n</h3>\n<div class=\"pure-menu pure-menu-scrollable playlist-restricted\">\n"
                     "  <ol class=\"pure-menu-list\">";
  for (const boost::json::value& video : videos) {
    const std::string id = link_id(Json::at(video, "videoId"));
    html += "  <li class=\"pure-menu-item\"";
    if (playlist) html += " id=\"" + plain(Json::at(video, "videoId")) + "\"";
    html += ">\n    <a href=\"/watch?v=";
    html += id;
    html += "&amp;list=";
    html += list;
    if (playlist) html += "&amp;index=" + plain(Json::at(video, "index"));
    if (listen) html += "&amp;listen=1";
    html += "\">\n      <div class=\"thumbnail\">\n          <img loading=\"lazy\" class=\"thumbnail\" src=\"/vi/" +
            id + "/mqdefault.jpg\" alt=\"\" />\n          <p class=\"length\">" +
            length_text(Json::at(video, "lengthSeconds")) +
            "</p>\n      </div>\n      <p style=\"width:100%\" dir=\"auto\">" + plain(Json::at(video, "title")) +
            "</p>\n      <p>\n" + (playlist ? "        " : "          ") + "<b style=\"width:100%\" dir=\"auto\">" +
            plain(Json::at(video, "author")) + "</b>\n      </p>\n    </a>\n  </li>";
  }
  html += "  </ol>\n</div>\n<hr>";
  return html;
}

// The playlist object with the page from `offset`; a platform playlist's page starts at the
// position the platform gives `video_id` in it, else at its first entry in the listing when the
// listing holds one.
Task<std::string> playlist_text(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db, const AnyPlaylist& any,
                                std::int32_t offset, std::string public_base,
                                std::optional<std::string> video_id = std::nullopt) {
  std::string body;
  Json::Builder json(body);
  if (const auto* own = std::get_if<PavonaPlaylist>(&any)) {
    const std::vector<PlaylistVideo> videos = co_await get_playlist_videos(db, *own, offset);
    JSONify::APIv1::playlist(*own, videos, offset, json, public_base);
  } else {
    const Playlist& listed = std::get<Playlist>(any);
    std::vector<PlaylistEntry> videos;
    if (video_id) {
      videos = co_await get_playlist_videos(platform, listed, offset, *video_id);
    } else {
      videos = co_await get_playlist_videos(platform, listed, offset);
    }
    if (video_id) {
      const auto at = std::find_if(videos.begin(), videos.end(), [&](const PlaylistEntry& entry) {
        const auto* video = std::get_if<PlaylistVideo>(&entry);
        return video && video->id == *video_id;
      });
      if (at != videos.end()) videos.erase(videos.begin(), at);
    }
    JSONify::APIv1::playlist(listed, videos, json, public_base);
  }
  co_return body;
}

// The position of the first stored entry of `video_id` in the server's own playlist; 0 when
// it has none.
Task<std::int32_t> position_of(Pg::Pool& db, const PavonaPlaylist& playlist, const std::string& video_id) {
  const std::optional<std::int64_t> key = co_await Database::PlaylistVideos::select_index(db, playlist.id, video_id);
  if (!key) co_return 0;
  const auto found = std::find(playlist.index.begin(), playlist.index.end(), *key);
  if (found == playlist.index.end()) co_return 0;
  co_return static_cast<std::int32_t>(found - playlist.index.begin());
}

// The answer to a failed look-up of a playlist, in the visitor's words where the tables hold
// them: the platform's failure as such, 404 with the message of an InfoException or a
// NotFoundException, and with kNoPlaylist for any other error.
std::string look_up_failure(Http::Context& ctx, const std::exception& error) {
  const std::string& locale = Users::preferences_of(ctx).locale;
  if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error))
    return Routing::error_json_helper(ctx, *failure, locale);
  const bool told = dynamic_cast<const InfoException*>(&error) || dynamic_cast<const NotFoundException*>(&error);
  const std::string message = told ? std::string(error.what()) : std::string(kNoPlaylist);
  return Routing::error_json_helper(ctx, 404, I18n::translate_if_key(locale, message).value_or(message));
}

// The playlist; a failure halts the route action with look_up_failure's answer.
Task<AnyPlaylist> look_up(Http::Context& ctx, std::string plid) {
  return Http::or_halt(
      Pavona::get_playlist(ctx.services().platform_client_pool(), ctx.services().database_pool(), std::move(plid)),
      [&ctx](const std::exception& error) { return look_up_failure(ctx, error); });
}

// The mix `rdid` from the video `start` ("" for the platform's first one), the videos before the
// start video left out.
Task<Mix> mix_from(YtBackend::YoutubeConnectionPool& platform, std::string rdid, std::string start) {
  std::shared_ptr<const Mix> read = co_await fetch_mix(platform, rdid, start);
  if (start.empty() || rdid.ends_with(start)) co_return *read;
  // The mix was not read from the start video: read it again from its second entry, where the
  // platform lists the videos before and after the start video.
  const std::string second = read->videos.at(1).id;
  read = co_await fetch_mix(platform, rdid, second);
  Mix mix = *read;
  const auto found =
      std::find_if(mix.videos.begin(), mix.videos.end(), [&](const MixVideo& video) { return video.id == start; });
  if (found != mix.videos.end()) mix.videos.erase(mix.videos.begin(), found);
  co_return mix;
}

bool may_see(Http::Context& ctx, const AnyPlaylist& playlist) {
  const auto* own = std::get_if<PavonaPlaylist>(&playlist);
  if (!own || own->privacy != PlaylistPrivacy::Private) return true;
  const User* user = Users::user_of(ctx);
  return user && user->email == own->author;
}

}  // namespace

Task<std::string> get_playlist(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  const std::string plid(ctx.request().path_param("plid").value_or(std::string_view{}));
  std::int32_t offset = offset_of(ctx);
  const std::optional<std::string> video_id = query_text(ctx, "continuation");
  const std::string format = query_text(ctx, "format").value_or("json");
  const bool listen = listen_of(ctx);
  const std::string& base = ctx.services().public_base_url;

  if (plid.starts_with("RD")) co_return Http::redirect(ctx, "/api/v1/mixes/" + segment(plid));

  const AnyPlaylist playlist = co_await look_up(ctx, plid);
  if (!may_see(ctx, playlist)) throw Http::Refusal(404, kNoPlaylist);

  std::int32_t look_back = 0;
  std::string text;
  if (offset > 0) {
    look_back = std::min(offset, kLookBack);
    text = co_await playlist_text(ctx.services().platform_client_pool(), ctx.services().database_pool(), playlist,
                                  offset - look_back, base);
  } else {
    std::int32_t start = offset;
    const auto* own = std::get_if<PavonaPlaylist>(&playlist);
    if (own && offset == 0 && video_id) start = co_await position_of(ctx.services().database_pool(), *own, *video_id);
    std::optional<std::string> at_video;
    if (!own) at_video = video_id;
    text = co_await playlist_text(ctx.services().platform_client_pool(), ctx.services().database_pool(), playlist,
                                  start, base, std::move(at_video));
  }
  // Read back on the blocking pool when long: a page of 200 entries takes milliseconds to parse.
  boost::json::value answer = co_await Core::parse_json_object(text);

  if (offset <= 0) {
    // The page was placed on a video: answer it from its position, with the look-back.
    const boost::json::array& videos = Json::as_array(answer, "videos");
    if (!videos.empty()) {
      const boost::json::value* first = Json::find(videos.front(), "index");
      const bool same = first && first->is_number() && first->to_number<double>() == static_cast<double>(offset);
      if (!same) {
        offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(Json::as_int64(*first), INT32_MIN, INT32_MAX));
        look_back = std::clamp(offset, 0, kLookBack);
        Core::release_json(std::move(answer), text.size());
        text = co_await playlist_text(ctx.services().platform_client_pool(), ctx.services().database_pool(), playlist,
                                      offset - look_back, base);
        answer = co_await Core::parse_json_object(text);
      }
    }
  }

  if (format != "html") {
    Core::release_json(std::move(answer), text.size());
    co_return text;
  }
  const boost::json::array& videos = Json::as_array(answer, "videos");
  const boost::json::value* next = next_entry(videos, 1 + static_cast<std::size_t>(look_back));
  std::string body;
  Json::Builder json(body);
  {
    auto object = json.object();
    json.field("playlistHtml", panel(answer, Panel::Playlist, listen));
    json.key("index");
    json.value(next ? Json::at(*next, "index") : boost::json::value(nullptr));
    json.key("nextVideo");
    json.value(next ? Json::at(*next, "videoId") : boost::json::value(nullptr));
  }
  Core::release_json(std::move(answer), text.size());
  co_return body;
}

Task<std::string> mixes(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  std::string rdid(ctx.request().path_param("rdid").value_or(std::string_view{}));
  if (!is_mix_id(rdid)) throw Http::Refusal(400, "Invalid mix ID");
  // Without a video to start from the platform starts the mix at its own first video.
  std::string start = query_text(ctx, "continuation").value_or("");
  const std::string format = query_text(ctx, "format").value_or("json");
  const bool listen = listen_of(ctx);

  const Mix mix =
      co_await json_or_error(ctx, mix_from(ctx.services().platform_client_pool(), rdid, start), kAllServerError);

  std::string text;
  {
    Json::Builder json(text);
    JSONify::APIv1::mix(mix, json, ctx.services().public_base_url);
  }
  if (format != "html") co_return text;
  const boost::json::value answer = Json::parse(text);
  const boost::json::value* next = next_entry(Json::as_array(answer, "videos"), 0);
  std::string body;
  Json::Builder json(body);
  {
    auto object = json.object();
    json.field("playlistHtml", panel(answer, Panel::Mix, listen));
    json.key("nextVideo");
    json.value(next ? Json::at(*next, "videoId") : boost::json::value(nullptr));
  }
  co_return body;
}

}  // namespace Pavona::Routes::API::V1::Playlists
