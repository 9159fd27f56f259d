/*
 * Serves the embedded player page and the redirects around it. show collects the id, playlist and
 * series of the request, lets request_redirect send it elsewhere or refuse it, and then loads the
 * video. A visitor who is not signed in may get an answer kept from before; otherwise the effects
 * of the visit are applied, the streams chosen and the page rendered. redirect handles a request
 * that names only a playlist. The request's query is shared by reference and changed along the
 * way, so the order of the steps matters.
 */
#include "server/pages/watch/embed_page.hpp"

#include "server/content/users/request_state.hpp"
#include "server/pages/watch/page_texts.hpp"

#include "lib/json/builder.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/content/videos/proxy_video_url.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_id.hpp"
#include "server/content/videos/video_preferences.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/kit/html.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/watch/kept_streams.hpp"
#include "server/pages/watch/player.hpp"
#include "server/pages/watch/player_language.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/kept_answers.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Pavona::Routes::Embed {

using Html::Writer;

namespace {

// A path segment of a redirect: what the router decoded is encoded again.
std::string segment(std::string_view text) { return Percent::encode(text, Percent::kUnreserved); }

// Returns the bare path for an empty query, so that no lone "?" is left at the end.
std::string with_query(std::string target, const Web::QueryParams& query) {
  if (query.empty()) return target;
  target += '?';
  target += query.to_string();
  return target;
}

// Blanks are erased, not replaced: "a%20b+c" becomes "abc". Each search starts from the beginning,
// so a "%20" that forms when another is removed is found too: "%2%200" becomes "%20" and then
// nothing.
std::string without_blanks(std::string text) {
  for (std::string_view blank : {"%20", "+"}) {
    for (std::size_t at; (at = text.find(blank)) != std::string::npos;) text.erase(at, blank.size());
  }
  return text;
}

// A missing index and an unreadable one look the same to the callers. to_int32 reports bad text by
// throwing, and that is caught here because the index is optional and should not fail the request.
std::optional<std::int32_t> index_of(const Web::QueryParams& query) {
  const std::optional<std::string_view> text = query.get("index");
  if (!text) return std::nullopt;
  try {
    return to_int32(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The first video of the playlist `plid` from `offset`. NotFoundException for a playlist that
// does not exist, a private one of another user, or one without a video there.
Core::Task<std::string> first_video(Http::Context& context, std::string plid, std::int32_t offset) {
  Pg::Pool& db = context.services().database_pool();
  const AnyPlaylist playlist = co_await get_playlist(context.services().platform_client_pool(), db, plid);
  std::optional<std::string> first;
  if (const auto* own = std::get_if<PavonaPlaylist>(&playlist)) {
    const User* user = Users::user_of(context);
    // The owner is told by email. Anyone else, signed in or not, reads that the playlist does not
    // exist, which does not give away that it is private.
    if (own->privacy == PlaylistPrivacy::Private && (!user || user->email != own->author))
      throw NotFoundException("Playlist does not exist.");
    const std::vector<PlaylistVideo> videos = co_await get_playlist_videos(db, *own, offset);
    if (!videos.empty()) first = videos.front().id;
  } else {
    const std::vector<PlaylistEntry> entries =
        co_await get_playlist_videos(context.services().platform_client_pool(), std::get<Playlist>(playlist), offset);
    if (!entries.empty()) {
      const auto* video = std::get_if<PlaylistVideo>(&entries.front());
      // An entry that is not a video carries the exception its parsing raised. Throwing that one
      // again reports the real cause, where leaving `first` empty would claim that the playlist
      // has no video there.
      if (!video) std::rethrow_exception(std::get<ProblematicTimelineItem>(entries.front()).parse_exception);
      first = video->id;
    }
  }
  // Both branches leave `first` empty when the playlist has nothing at `offset`. The message links
  // back to the playlist.
  if (!first) {
    const std::string locale = Users::preferences_of(context).locale;
    throw NotFoundException(
        fill_html(I18n::translate(locale, "error_video_not_in_playlist"), "/playlist?list=" + plid));
  }
  co_return *first;
}

// A new asset version changes the address, so browsers fetch the file again instead of using their
// cached copy.
std::string versioned(std::string_view path) { return std::string{path} + "?v=" + Frontend::ASSET_VERSION; }

// The page's own style sheets and scripts: the same markup for every page, written once.
struct OwnAssets {
  Html::Markup head;     // after the player's style sheets and scripts
  Html::Markup helpers;  // after the title
  Html::Markup script;   // at the end of the body
};

const OwnAssets& own_assets() {
  // A static local is initialised once, by the first call; other threads arriving meanwhile wait
  // for it. Later calls only return the reference.
  static const OwnAssets assets = [] {
    OwnAssets written;
    Writer out;
    out.open("link", {{"rel", "stylesheet"}, {"href", versioned("/videojs/videojs-overlay/videojs-overlay.css")}});
    out.element("script", {{"src", versioned("/videojs/videojs-overlay/videojs-overlay.js")}}, "");
    out.open("link", {{"rel", "stylesheet"}, {"href", versioned("/css/default.css")}});
    out.open("link", {{"rel", "stylesheet"}, {"href", versioned("/css/embed.css")}});
    // The same writer goes on to the next piece, which relies on take() leaving it empty;
    // otherwise the helpers would repeat the head.
    written.head = out.take();
    out.element("script", {{"src", versioned("/js/_helpers.js")}}, "");
    written.helpers = out.take();
    out.element("script", {{"src", versioned("/js/embed.js")}}, "");
    written.script = out.take();
    return written;
  }();
  return assets;
}

// What the "video_data" block is written from.
struct VideoDataInputs {
  // Whatever video_data writes must be covered by a field here and by the comparison in
  // kept_video_data. A value written but not compared would let a page reuse a block that does not
  // fit it.
  std::string id;
  // Empty without a "list", a number for a readable "index", and otherwise the id of the video.
  std::variant<std::monostate, std::int32_t, std::string> index;
  std::optional<std::string> plid;
  std::optional<std::vector<std::string>> series;
  std::int64_t length_seconds;
  std::optional<Time> premiere;
  bool local_disabled;
  Videos::VideoPreferences params;
  Users::Preferences preferences;
};

std::string video_data(const EmbedPageData& data, const Video& video, const Videos::VideoPreferences& params,
                       const Users::Preferences& preferences);

// The block of the last page (its whole script element), taken again while a page has the same
// inputs: pages of one video with the same options and preferences come in bursts, and writing
// the options and the preferences cost more than comparing them.
const Html::Markup& kept_video_data(const EmbedPageData& data, const Video& video,
                                    const Videos::VideoPreferences& params, const Users::Preferences& preferences) {
  // Each thread keeps one block, so no lock is needed and a page with other inputs simply replaces
  // it. The returned reference holds until the next call on the same thread, so the caller has to
  // copy the markup out at once.
  thread_local std::optional<VideoDataInputs> last_inputs;
  thread_local Html::Markup last;
  // These three values come from the video and the configuration, so they are read on every call
  // and compared by value. A change in the configuration therefore shows on the next page.
  const std::int64_t length = Videos::length_seconds(video);
  const std::optional<Time> premiere = Videos::premiere_timestamp(video);
  const bool local_disabled = CONFIG().disabled("local");
  const bool same = last_inputs && last_inputs->id == data.id && last_inputs->index == data.index &&
                    last_inputs->plid == data.plid && last_inputs->series == data.series &&
                    last_inputs->length_seconds == length && last_inputs->premiere == premiere &&
                    last_inputs->local_disabled == local_disabled && last_inputs->params == params &&
                    last_inputs->preferences == preferences;
  if (!same) {
    Writer block;
    block.json_script("video_data", video_data(data, video, params, preferences));
    // The inputs are cleared before the block is replaced and set again afterwards. If something
    // raises in between, no inputs remain that describe a different block, and the next call
    // writes it anew.
    last_inputs.reset();
    last = block.take();
    last_inputs = VideoDataInputs{data.id,  data.index,     data.plid, data.series, length,
                                  premiere, local_disabled, params,    preferences};
  }
  return last;
}

std::string video_data(const EmbedPageData& data, const Video& video, const Videos::VideoPreferences& params,
                       const Users::Preferences& preferences) {
  std::string json;
  // Room for the whole block, which grown as it is written was copied over and over.
  json.reserve(std::size_t{4} << 10);
  Json::Builder builder(json, Json::WriteOptions{.indent = 2});
  {
    // `root` closes the object and `series` further down its array when they go out of scope, so
    // the inner block has to end before `json` is returned.
    auto root = builder.object();
    builder.field("id", data.id);
    builder.key("index");
    // The JSON type carries the meaning: a number is a place in the playlist, a string is a video
    // id and null means no playlist.
    if (const auto* number = std::get_if<std::int32_t>(&data.index))
      builder.value(*number);
    else if (const auto* text = std::get_if<std::string>(&data.index))
      builder.value(*text);
    else
      builder.null();
    builder.field("plid", data.plid);
    builder.field("length_seconds", static_cast<double>(Videos::length_seconds(video)));
    builder.key("video_series");
    if (data.series) {
      auto series = builder.array();
      for (const std::string& id : *data.series) builder.value(id);
    } else {
      builder.null();
    }
    builder.key("params");
    Videos::write_json(builder, params);
    builder.key("preferences");
    preferences.to_json(builder);
    builder.key("premiere_timestamp");
    // Written as whole seconds, with any fraction cut off, or as null for a video without a
    // premiere.
    if (const std::optional<Time> premiere = Videos::premiere_timestamp(video))
      builder.value(std::chrono::duration_cast<std::chrono::seconds>(premiere->time_since_epoch()).count());
    else
      builder.null();
    builder.field("local_disabled", CONFIG().disabled("local"));
  }
  return json;
}

}  // namespace

std::string render_page(const Video& video, const Videos::VideoPreferences& params, Frontend::PlayerInputs& inputs,
                        const Users::Preferences& preferences, const EmbedPageData& data) {
  Writer out(std::size_t{48} * 1024);
  out.raw("<!DOCTYPE html>");
  out.open("html", {{"lang", preferences.locale}});
  out.open("head");
  out.open("meta", {{"charset", "utf-8"}});
  out.open("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});
  out.open("meta", {{"name", "thumbnail"}, {"content", inputs.thumbnail}});
  Frontend::write_player_sources(out, params);
  const OwnAssets& assets = own_assets();
  // Among rules of equal weight the later style sheet wins, so the page's own sheets follow those
  // of the player.
  out.markup(assets.head);
  // The video's title goes through text(), while only the fixed suffix is written raw.
  out.open("title").text(Videos::title(video)).raw(" - Pavona").close("title");
  out.markup(assets.helpers);
  out.close("head");
  out.open("body", {{"class", "dark-theme"}});
  // The data block comes before the player and before the script at the end of the body, so it is
  // already in the document when that script runs.
  out.markup(kept_video_data(data, video, params, preferences));
  Frontend::write_player_config(out);
  Frontend::write_player(out, video, params, inputs);
  out.markup(assets.script);
  out.close("body").close("html");
  return out.finish();
}

namespace {

// The id of the live video that the platform's embed page of a channel's live stream names.
Core::Task<std::optional<std::string>> live_stream_of(YtBackend::YoutubeConnectionPool& platform,
                                                      std::string_view channel) {
  // The channel comes from the request, so it is encoded before it becomes part of another query.
  const YoutubeAPI::Page page =
      co_await YoutubeAPI::get_page(platform, "/embed/live_stream?channel=" + Percent::form_encode(channel));
  co_return live_video_id(page.body);
}

// What the request says of the page besides the video: the id, the place in a playlist and the
// series of "playlist" (which the query loses when it names one).
EmbedPageData data_of(Http::Context& context) {
  Web::QueryParams& query = context.request().query();
  EmbedPageData data;
  data.id = std::string{context.request().path_param("id").value_or(std::string_view{})};
  // An "index" without a "list" is ignored, since a place means nothing without a playlist.
  if (const std::optional<std::string_view> list = query.get("list")) {
    data.plid = clean_list_id(*list);
    // With "index=3" the page gets the number 3. A missing or unreadable index gives the video's
    // id, by which the place can still be found.
    if (const std::optional<std::int32_t> index = index_of(query))
      data.index = *index;
    else
      data.index = data.id;
  }
  if (const std::optional<std::string_view> playlist = query.get("playlist")) {
    data.series = video_series(*playlist);
    // From here on the series lives in `data`. request_redirect puts the ids that remain back into
    // the query when it uses up the first one.
    if (data.series) query.remove("playlist");
  }
  return data;
}

// Where a request for the page is sent instead, if anywhere: to the same page without blanks,
// to the first video of the series, or to the live video of the channel. Refuses what names no
// video (500 for a channel without a live video, 400 for a malformed id).
Core::Task<std::optional<std::string>> request_redirect(Http::Context& context, const EmbedPageData& data) {
  Web::QueryParams& query = context.request().query();
  // The blanks are looked for in the encoded text, where a space appears as "%20" or "+". This
  // case comes first, so the special ids below are compared only once the blanks are gone.
  const std::string query_text = query.to_string();
  const auto has_blank = [](std::string_view text) {
    return text.find("%20") != std::string_view::npos || text.find('+') != std::string_view::npos;
  };
  // The router has decoded the id: a blank in it was "%20" in the request.
  if (has_blank(data.id) || data.id.find(' ') != std::string::npos || has_blank(query_text)) {
    std::string id = without_blanks(data.id);
    // without_blanks knows only the encoded forms, so the spaces that the router decoded are
    // removed here.
    std::erase(id, ' ');
    std::string target = "/embed/" + segment(id);
    if (!query.empty()) target += "?" + without_blanks(query_text);
    co_return target;
  }

  if (data.id == "videoseries") {
    std::string target;
    // A "list" takes precedence over a "playlist" series when the request has both. With neither
    // of them there is nothing to play, and the visitor goes to the home page.
    if (data.plid) {
      // Without a readable index the playlist starts at its first video, offset 0.
      const std::int32_t offset = index_of(query).value_or(0);
      const std::string first = co_await first_video(context, *data.plid, offset);
      target = "/embed/" + segment(first);
    } else if (data.series) {
      target = "/embed/" + segment(data.series->front());
      // The first id moves into the path and the others stay for later: the series a, b, c gives
      // "/embed/a" with "b,c" as the playlist. The comma goes in from the second remaining id on,
      // and a series of one id leaves an empty "playlist".
      std::string rest;
      for (std::size_t i = 1; i < data.series->size(); ++i) {
        if (i > 1) rest += ',';
        rest += (*data.series)[i];
      }
      query.set("playlist", std::move(rest));
    } else {
      co_return "/";
    }
    co_return with_query(std::move(target), query);
  }

  if (data.id == "live_stream") {
    // Copied out of the query, because the parameter is removed below and the text has to last
    // across the await.
    const std::string channel{query.get("channel").value_or("")};
    std::optional<std::string> live = co_await live_stream_of(context.services().platform_client_pool(), channel);
    query.remove_all("channel");
    // An answer of "live_stream" would redirect the browser to this same case again, so it counts
    // as no live video.
    if (!live || *live == "live_stream") throw Http::Refusal(500, "Video is unavailable.");
    co_return with_query("/embed/" + *live, query);
  }

  // Checked last, because "videoseries" and "live_stream" are words with a meaning of their own
  // and have been dealt with above.
  if (!Videos::is_video_id(data.id)) throw Http::Refusal(400, "Invalid parameters.");
  co_return std::nullopt;
}

// What seeing the page of `video` means to the signed-in user: annotations on for a channel
// subscribed to (unless "iv_load_policy" says otherwise) and the video taken off the
// notifications.
Core::Task<void> take_visit(Http::Context& context, Videos::VideoPreferences& params, const std::string& id,
                            const Video& video) {
  const User* user = Users::user_of(context);
  if (!user) co_return;
  if (Users::preferences_of(context).annotations_subscribed) {
    const std::string ucid = Videos::ucid(video);
    const std::optional<std::string_view> policy = context.request().query().get("iv_load_policy");
    // This can only switch annotations on. A policy other than "1", or a channel without a
    // subscription, leaves the setting as the parameters had it.
    if (std::find(user->subscriptions.begin(), user->subscriptions.end(), ucid) != user->subscriptions.end() &&
        (!policy || *policy == "1"))
      params.annotations = true;
  }
  if (CONFIG().enable_user_notifications) {
    const auto& notifications = user->notifications;
    if (std::find(notifications.begin(), notifications.end(), id) != notifications.end()) {
      // A copy in the coroutine's frame, so that the address lasts across the await and does not
      // depend on the user object.
      const std::string email = user->email;
      co_await Database::Users::remove_notification(context.services().database_pool(), id, email);
      // The database comes first: if that call raises, the request's user still has the
      // notification and the two do not drift apart. The list is searched beforehand, so a video
      // without a notification costs no database call.
      std::erase(Users::changed_user_of(context).notifications, id);
    }
  }
}

// Where the page is sent instead for its streams, if anywhere: without audio streams (and no
// live stream), to medium quality from "dash" and out of audio mode; in raw mode, to the muxed
// stream of the quality asked for (the last of it, else the first stream).
std::optional<std::string> streams_redirect(Web::QueryParams& query, const Videos::VideoPreferences& params,
                                            const std::string& id, const Video& video,
                                            const Frontend::WatchPage::PageStreams& streams) {
  if (streams.adaptive.audio.empty() && Videos::video_type(video) != Videos::VideoType::Livestream) {
    if (params.quality == "dash") {
      // remove_all also takes out repeated values, so exactly one "quality" goes into the new
      // address. It is no longer "dash", which is what led here.
      query.remove_all("quality");
      query.set("quality", "medium");
      return "/embed/" + segment(id) + "?" + query.to_string();
    }
    if (params.listen) {
      query.remove_all("listen");
      query.set("listen", "0");
      return "/embed/" + segment(id) + "?" + query.to_string();
    }
  }
  if (!params.raw) return std::nullopt;
  // The first stream is the fallback, so at(0) raises when there is no progressive stream at all.
  // "url" is required in the same way.
  std::string target{streams.progressive.at(0)->at("url").as_string()};
  for (const boost::json::object* format : streams.progressive) {
    const boost::json::value* quality = format->if_contains("quality");
    // "quality" is optional, and its type is tested before it is compared. The loop goes on after
    // a match, so a later stream of the same quality replaces an earlier one.
    if (quality && quality->is_string() && quality->get_string() == params.quality)
      target = format->at("url").as_string();
  }
  return target;
}

}  // namespace

Core::Task<std::string> redirect(Http::Context& context) {
  Web::QueryParams& query = context.request().query();
  const std::optional<std::string_view> list = query.get("list");
  if (!list) co_return Http::redirect(context, "/");
  // The list id and the offset are taken from the query before the await, and first_video owns its
  // copy of the id.
  std::string plid = clean_list_id(*list);
  const std::int32_t offset = index_of(query).value_or(0);

  const std::string first = co_await first_video(context, std::move(plid), offset);
  // The whole query goes along, "list" and "index" included, so the embed page still knows its
  // place in the playlist.
  co_return Http::redirect(context, with_query("/embed/" + segment(first), query));
}

Core::Task<std::string> show(Http::Context& context) {
  // A reference, not a copy: data_of, request_redirect and streams_redirect all change the
  // request's own query.
  Web::QueryParams& query = context.request().query();
  const Users::Preferences& preferences = Users::preferences_of(context);
  // Has to run before the redirects and before the player parameters are read, because it takes a
  // usable "playlist" out of the query.
  const EmbedPageData data = data_of(context);
  if (const std::optional<std::string> target = co_await request_redirect(context, data))
    co_return Http::redirect(context, *target);
  Videos::VideoPreferences params = Videos::process_video_params(query, preferences);

  // `shared` keeps the video alive to the end of the coroutine, and `video` is only a reference
  // into it. This point is reached only with an id that passed the check in request_redirect.
  const std::shared_ptr<const Video> shared = co_await Videos::get_shared_player_video(
      context.services().database_pool(), context.services().videos(), data.id, params.region);
  const Video& video = *shared;
  Http::KeptAnswers::Visit visit;
  // A signed-in user gets no kept answer, because the page can depend on subscriptions and
  // take_visit must run to clear the notification. recall receives `visit` by reference, and
  // keep_and_write is given it at the end.
  if (!Users::user_of(context)) {
    std::shared_ptr<const std::string> kept =
        context.services().answers().recall(context, shared, current_second(), visit);
    if (kept) {
      // The body goes straight to the response, so the coroutine returns an empty string here and
      // at its end.
      context.response().write_shared(std::move(kept));
      co_return std::string{};
    }
  }
  // Has to come before the player is prepared, since it may switch on annotations in `params`.
  co_await take_visit(context, params, data.id, video);

  Frontend::WatchPage::PageStreams streams = Frontend::WatchPage::embed_streams(
      context.services().kept_video_parts(), shared, preferences.locale, params.local);
  // Must be settled before the lists of streams are moved into prepare_player, as it reads both of
  // them.
  if (const std::optional<std::string> target = streams_redirect(query, params, data.id, video, streams))
    co_return Http::redirect(context, *target);

  // The progressive and audio lists are moved from here on, so only `streams.kept` may be used
  // afterwards.
  Frontend::PlayerInputs inputs =
      Frontend::prepare_player(video, params, std::move(streams.progressive), std::move(streams.adaptive.audio),
                               Frontend::WatchPage::kept_captions(*streams.kept, video));
  inputs.failure_text = I18n::translate(preferences.locale, "player_error_sources_failed");
  inputs.quality_text = I18n::translate(preferences.locale, "player_quality_menu");
  inputs.language = Frontend::player_language(preferences.locale);
  // There are two places for kept player data: 0 for pages without preferred captions and 1 for
  // pages with them, so that neither sort picks up the other's data. The pointer leads into
  // `streams.kept`, so `streams` has to last until render_page returns.
  inputs.kept_player_data = &streams.kept->embed_player_data[inputs.preferred_captions.empty() ? 0 : 1];
  std::string page = render_page(video, params, inputs, preferences, data);
  context.services().answers().keep_and_write(context, visit, std::move(page));
  co_return std::string{};
}

}  // namespace Pavona::Routes::Embed
