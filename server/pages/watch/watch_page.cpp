#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/log.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/web/request_site.hpp"
#include "server/content/comments/comment_links.hpp"
#include "server/content/comments/fetch_comments.hpp"
#include "server/content/comments/reddit.hpp"
#include "server/content/database/playlists.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "server/content/videos/captions.hpp"
#include "server/content/videos/proxy_video_url.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_cache.hpp"
#include "server/content/videos/video_id.hpp"
#include "server/content/videos/video_preferences.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/watch/download_widget.hpp"
#include "server/pages/watch/kept_streams.hpp"
#include "server/pages/watch/player.hpp"
#include "server/pages/watch/player_language.hpp"
#include "server/pages/watch/watch_routes.hpp"
#include "server/pages/watch/watch_view.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/kept_answers.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Pavona::Frontend::WatchPage {
namespace {
constexpr std::string_view kView = "views/watch";
}  // namespace
}  // namespace Pavona::Frontend::WatchPage

namespace Pavona::Routes::Watch {

namespace {

namespace json = boost::json;
using Frontend::WatchPage::WatchView;
using Videos::kVideoIdLength;

std::string without(std::string text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
    text.erase(at, piece.size());
  return text;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

Core::Task<std::string> platform_comments(YtBackend::YoutubeConnectionPool& platform, std::string id,
                                          std::string locale, bool thin_mode, std::optional<std::string> region) {
  const std::string answer = co_await Comments::fetch_youtube(platform, std::move(id), std::nullopt, "html",
                                                              std::move(locale), thin_mode, std::move(region));
  const json::value parsed = json::parse(answer);
  const json::value* html = parsed.is_object() ? parsed.get_object().if_contains("contentHtml") : nullptr;
  co_return html && html->is_string() ? std::string(html->get_string()) : std::string{};
}

Core::Task<std::string> forum_comments(std::string id, std::string locale) {
  const Comments::RedditThread thread = co_await Comments::fetch_reddit(std::move(id), "confidence");
  std::string html = Frontend::Comments::template_reddit(thread.comments, locale);
  html = Comments::fill_links(html, "https", Addresses::kCommentsSiteHost);
  co_return Comments::replace_links(html);
}

// The comments of the page without scripts: the first source of the preferences (the forum
// when the video has no comments of its own; the second source when the first is empty),
// falling back once to the other source when the second one names it. A failure without a
// fallback leaves the comments empty; a failing fallback fails the request.
Core::Task<std::string> server_comments(YtBackend::YoutubeConnectionPool& platform, const std::string& id,
                                        const std::string& locale, const Video& video,
                                        const Users::Preferences& preferences, std::optional<std::string> region) {
  const std::string first = preferences.comments.empty() ? std::string{} : preferences.comments[0];
  const std::string second = preferences.comments.size() > 1 ? preferences.comments[1] : std::string{};
  std::string source = Videos::comments(video) ? first : "reddit";
  if (source.empty()) source = second;

  bool failed = false;
  if (source == "youtube") {
    try {
      co_return co_await platform_comments(platform, id, locale, preferences.thin_mode, region);
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed && second == "reddit") co_return co_await forum_comments(id, locale);
  } else if (source == "reddit") {
    try {
      co_return co_await forum_comments(id, locale);
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed && second == "youtube")
      co_return co_await platform_comments(platform, id, locale, preferences.thin_mode, region);
  }
  co_return std::string{};
}

std::string text_of(const json::object& stream, std::string_view key) {
  const json::value* value = stream.if_contains(key);
  if (!value) return {};
  if (value->is_string()) return std::string(value->get_string());
  if (value->is_int64()) return std::to_string(value->get_int64());
  if (value->is_uint64()) return std::to_string(value->get_uint64());
  return {};
}

// The stream address of raw mode; std::out_of_range without a stream to take it from.
std::string raw_address(const Videos::VideoPreferences& options, const std::vector<const json::object*>& progressive,
                        const std::vector<const json::object*>& audio) {
  if (options.listen) {
    std::string url = text_of(*audio.at(0), "url");
    if (options.quality.ends_with('k')) {
      const std::string bitrate = options.quality.substr(0, options.quality.size() - 1);
      for (const json::object* stream : audio)
        if (text_of(*stream, "bitrate") == bitrate) url = text_of(*stream, "url");
    }
    return url;
  }
  std::string url = text_of(*progressive.at(0), "url");
  for (const json::object* stream : progressive)
    if (text_of(*stream, "quality") == options.quality) url = text_of(*stream, "url");
  return url;
}

// Where a request for the page is sent instead, if anywhere: to the same query without blanks,
// home without a video id, to the first eleven characters of a longer one. Refuses an empty or
// malformed id (400).
std::optional<std::string> request_redirect(Web::QueryParams& query) {
  const std::string written = query.to_string();
  if (written.find("%20") != std::string::npos || written.find('+') != std::string::npos)
    return "/watch?" + without(without(written, "%20"), "+");

  const std::optional<std::string_view> v = query.get("v");
  if (!v) return "/";
  if (v->empty()) throw Http::Refusal(400, "Invalid parameters.");
  if (v->size() > kVideoIdLength) {
    std::string target = "/watch?v=" + Percent::form_encode(v->substr(0, kVideoIdLength));
    query.remove_all("v");
    if (!query.empty()) target.append("&").append(query.to_string());
    return target;
  }
  if (!Videos::is_video_id(*v)) throw Http::Refusal(400, "Invalid parameters.");
  return std::nullopt;
}

// The page the query asks for: the video, its place in a playlist, the player's options (the
// query loses "listen", which the options hold).
WatchView view_of(Web::QueryParams& query, const Users::Preferences& preferences) {
  WatchView view;
  view.id = std::string(*query.get("v"));
  if (const std::optional<std::string_view> list = query.get("list")) {
    view.plid = Frontend::WatchPage::clean_playlist_id(*list);
    const std::optional<std::int32_t> index = Frontend::WatchPage::parse_index(query.get("index").value_or(""));
    view.position =
        index ? Frontend::WatchPage::PlaylistPosition(*index) : Frontend::WatchPage::PlaylistPosition(view.id);
  }
  view.nojs = query.get("nojs") == "1";
  view.options = Videos::process_video_params(query, preferences);
  query.remove_all("listen");
  return view;
}

// What seeing the page of `video` means to the signed-in user: annotations on for a channel
// subscribed to (unless "iv_load_policy" says otherwise; the query loses it), a mark in the
// history of a visit of the user's own, and the video taken off the notifications.
Core::Task<void> take_visit(Http::Context& ctx, WatchView& view, const Video& video) {
  const Users::Preferences& preferences = Users::preferences_of(ctx);
  Web::QueryParams& query = ctx.request().query();
  const User* user = Users::user_of(ctx);
  const std::vector<std::string> none;
  if (preferences.annotations_subscribed && contains(user ? user->subscriptions : none, Videos::ucid(video)) &&
      query.get("iv_load_policy").value_or("1") == "1")
    view.options.annotations = true;
  query.remove_all("iv_load_policy");
  if (!user) co_return;

  // Another site's image or frame pointing here is no visit of the user's.
  if (preferences.watch_history && Web::is_own_visit(ctx.request().headers()))
    co_await Database::Users::mark_watched(ctx.services().database_pool(), view.id, user->email);
  if (CONFIG().enable_user_notifications && contains(user->notifications, view.id)) {
    co_await Database::Users::remove_notification(ctx.services().database_pool(), view.id, user->email);
    std::erase(Users::changed_user_of(ctx).notifications, view.id);
  }
}

// Where the page is sent instead for its streams, if anywhere: without audio streams (and no
// live stream or premiere), to medium quality from "dash" and out of audio mode; in raw mode,
// to the stream itself.
std::optional<std::string> streams_redirect(Web::QueryParams& query, const Videos::VideoPreferences& options,
                                            const Video& video, const Frontend::WatchPage::PageStreams& streams) {
  const std::vector<const json::object*>& audio = streams.adaptive.audio;
  const bool live = Videos::video_type(video) == Videos::VideoType::Livestream;
  if (audio.empty() && !live && !Videos::premiere_timestamp(video)) {
    if (options.quality == "dash") {
      query.remove_all("quality");
      query.add("quality", "medium");
      return "/watch?" + query.to_string();
    }
    if (options.listen) {
      query.add("listen", "0");
      return "/watch?" + query.to_string();
    }
  }
  if (options.raw) return raw_address(options, streams.progressive, audio);
  return std::nullopt;
}

// The error page of a video that could not be had, logged: 404 with the message of a
// NotFoundException, 500 for any other failure.
std::string video_failure_page(Http::Context& ctx, const std::string& id, const std::exception& error) {
  if (dynamic_cast<const NotFoundException*>(&error)) {
    Core::write_log(Core::LogLevel::Error, "get_video not found: " + id + " : " + error.what());
    return Frontend::error_template_helper(ctx, 404, error);
  }
  Core::write_log(Core::LogLevel::Error, "get_video: " + id + " : " + error.what());
  return Frontend::error_template_helper(ctx, 500, error);
}

}  // namespace

}  // namespace Pavona::Routes::Watch

namespace Pavona::Frontend::WatchPage {

std::string render_watch_page(Http::Context& ctx, std::string_view locale, const Video& video, WatchView& view,
                              std::vector<const boost::json::object*> progressive, Videos::AdaptiveStreams adaptive) {
  view.video = &video;
  KeptStreams read;
  KeptStreams& kept = view.kept ? *view.kept : read;
  const std::vector<Videos::Captions::Metadata>& captions = kept_captions(kept, video);
  PlayerInputs inputs =
      prepare_player(video, view.options, std::move(progressive), std::move(adaptive.audio), captions);
  inputs.aspect_ratio = "16:9";
  inputs.failure_text = I18n::translate(locale, "player_error_sources_failed");
  inputs.quality_text = I18n::translate(locale, "player_quality_menu");
  inputs.language = player_language(locale);
  if (view.kept) inputs.kept_player_data = &view.kept->watch_player_data[inputs.preferred_captions.empty() ? 0 : 1];

  // The meta data are the same for every page of the video: read and written once.
  std::optional<Html::Markup>* kept_meta = view.kept ? &view.kept->watch_meta : nullptr;
  std::optional<WatchHeader> header;
  if (!kept_meta || !*kept_meta)
    header.emplace(WatchHeader{Videos::title(video), Videos::author(video), Videos::short_description(video),
                               Videos::keywords(video), ctx.services().public_base_url});
  set_header_block(ctx, kView,
                   [&video, &options = view.options, header = std::move(header), kept_meta,
                    locale = std::string(locale)](Html::Writer& out) {
                     if (header) {
                       Html::Markup meta = watch_meta(video, *header);
                       write_watch_head(out, locale, options, meta, header->title);
                       if (kept_meta) *kept_meta = std::move(meta);
                     } else {
                       write_watch_head(out, locale, options, **kept_meta, Videos::title(video));
                     }
                   });
  view.write_player = [&](Html::Writer& out) {
    write_player_config(out);
    out.open("div", {{"id", "player-container"}, {"class", "h-box"}});
    write_player(out, video, view.options, inputs);
    out.close("div");
  };
  // Read after the player is written: it orders its progressive formats in place.
  view.write_download_widget = [&](Html::Writer& out) {
    const VideoAssetLists assets{inputs.progressive_formats, std::move(adaptive.video), inputs.audio_streams, captions,
                                 view.kept ? &view.kept->download_options : nullptr};
    write_download_widget(out, locale, video, assets);
  };
  return render_layout(ctx, locale, kView, std::size_t{64} << 10,
                       [&](Html::Writer& out) { write_watch_view(out, ctx, locale, view); });
}

}  // namespace Pavona::Frontend::WatchPage

namespace Pavona::Routes::Watch {

Core::Task<std::string> handle(Http::Context& ctx) {
  const Users::Preferences& preferences = Users::preferences_of(ctx);
  const std::string locale = preferences.locale;
  Web::QueryParams& query = ctx.request().query();
  if (const std::optional<std::string> target = request_redirect(query)) co_return Http::redirect(ctx, *target);
  WatchView view = view_of(query, preferences);

  const auto error_page = [&ctx, &view](const std::exception& error) {
    return video_failure_page(ctx, view.id, error);
  };
  const std::shared_ptr<const Video> video =
      co_await Http::or_halt(Videos::get_shared_video(ctx.services().database_pool(), ctx.services().videos(), view.id,
                                                      true, view.options.region),
                             error_page);
  view.video = video.get();
  // An anonymous page without server-side comments is written from the video and the request
  // alone: a repeat of the request is answered with the bytes written for it a moment ago.
  const User* user = Users::user_of(ctx);
  Http::KeptAnswers::Visit visit;
  if (!user && !view.nojs) {
    std::shared_ptr<const std::string> kept = ctx.services().answers().recall(ctx, video, current_second(), visit);
    if (kept) {
      ctx.response().write_shared(std::move(kept));
      co_return std::string{};
    }
  }
  co_await take_visit(ctx, view, *video);
  if (view.nojs) {
    std::optional<std::string> region;
    if (const std::optional<std::string_view> given = query.get("region")) region.emplace(*given);
    view.comment_html = co_await server_comments(ctx.services().platform_client_pool(), view.id, locale, *video,
                                                 preferences, std::move(region));
  }

  Frontend::WatchPage::PageStreams streams =
      Frontend::WatchPage::watch_streams(ctx.services().kept_video_parts(), video, locale, view.options.local);
  view.kept = streams.kept.get();
  if (const std::optional<std::string> target = streams_redirect(query, view.options, *video, streams))
    co_return Http::redirect(ctx, *target);

  if (user)
    view.own_playlists =
        co_await Database::Playlists::select_user_created_playlists(ctx.services().database_pool(), user->email);
  std::string page = Frontend::WatchPage::render_watch_page(ctx, locale, *video, view, std::move(streams.progressive),
                                                            std::move(streams.adaptive));
  ctx.services().answers().keep_and_write(ctx, visit, std::move(page));
  co_return std::string{};
}

}  // namespace Pavona::Routes::Watch
