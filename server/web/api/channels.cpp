/*
 * Answers the JSON API's requests about one channel: its home object, its tabs, related channels,
 * community posts with their comments, and a search inside it. The home object, the tabs and the
 * related channels first get the channel's about data through look_up, which ends the request with
 * a redirect or an error when that fails; the other handlers go straight to their own fetch. Tab
 * handlers share one body for video lists and one for playlist lists, and page_object writes their
 * common shape. Failures of the later fetch are answered as JSON where json_or_error or
 * search_or_error wraps it, and escape to the server's handler elsewhere.
 */
#include "server/web/api/channels.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/html_to_content.hpp"
#include "server/base/text/replace.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/content/channels/age_gated_uploads.hpp"
#include "server/content/channels/channel_redirect.hpp"
#include "server/content/channels/community.hpp"
#include "server/content/channels/community_cursor.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "server/content/channels/shared_channels.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/content/comments/comments_template.hpp"
#include "server/content/comments/fetch_comments.hpp"
#include "server/content/comments/parse_comments.hpp"
#include "server/content/jsonify/item_values.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/content/search/processors.hpp"
#include "server/content/search/query.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/api/search_failure.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Pavona::Routes::API::V1::Channels {

namespace {

using Core::Task;

// Makes sort orders independent of case: "Newest" gives "newest", and an absent text gives an
// empty one. The cast to unsigned char is needed because tolower is undefined for negative values
// other than EOF.
std::string lower(const std::optional<std::string>& text) {
  std::string out = text.value_or("");
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The channel id of the path, whose shape the route table checked.
std::string ucid_of(Http::Context& ctx) {
  return std::string(ctx.request().path_param("ucid").value_or(std::string_view{}));
}

std::string locale_of(Http::Context& ctx) { return Users::preferences_of(ctx).locale; }

const std::string& base_of(Http::Context& ctx) { return ctx.services().public_base_url; }

// A channel id as one segment of a path: whatever it holds, it cannot end the path or a
// header line.
std::string segment(std::string_view id) { return Percent::encode(id, Percent::kUnreserved); }

// The answer to a failed look-up of a channel: 302 to the new id of a channel that moved, else
// the JSON error object (404 for a channel not found).
std::string look_up_failure(Http::Context& ctx, const std::exception& error) {
  const auto* moved = dynamic_cast<const ChannelRedirect*>(&error);
  if (!moved) return error_answer(ctx, error);
  const std::string& target = ctx.request().target();
  // The client is sent to the same target with the new id in place of the old, so the tab and the
  // query survive the redirect: ".../<old id>/videos?sort_by=popular" becomes ".../<new
  // id>/videos?sort_by=popular". Both ids are compared and written in their encoded form.
  ctx.response().set_header("Location", replace_all(target, segment(ucid_of(ctx)), segment(moved->channel_id())));
  return Routing::error_json_helper(ctx, 302, "Channel is unavailable", {{"authorId", moved->channel_id()}});
}

Task<AboutChannel> about_info(YtBackend::YoutubeConnectionPool& platform, std::string ucid) {
  Task<std::shared_ptr<const AboutChannel>> reading = Channel::shared_about_info(platform, std::move(ucid));
  const std::shared_ptr<const AboutChannel> about = co_await std::move(reading);
  // The result is shared and const, so the caller gets a copy of its own.
  co_return *about;
}

// The channel's about data; a failure halts the route action with look_up_failure's answer.
Task<AboutChannel> look_up(Http::Context& ctx, std::string ucid) {
  // Not a coroutine: it hands back or_halt's task, whose callback refers to `ctx`, so the context
  // must outlive the task.
  return Http::or_halt(about_info(ctx.services().platform_client_pool(), std::move(ucid)),
                       [&ctx](const std::exception& error) { return look_up_failure(ctx, error); });
}

void entries(Json::Builder& json, const std::vector<ListingItem>& items, std::string_view locale,
             std::string_view public_base) {
  for (const ListingItem& item : items) JSONify::APIv1::item(item, json, locale, public_base);
}

// The entries of a video list: its videos, and the entries that failed to read in their
// places. Whatever else a tab's shelves held (playlists, channels) is no video of the list.
void video_entries(Json::Builder& json, const std::vector<ListingItem>& items, std::string_view locale,
                   std::string_view public_base) {
  for (const ListingItem& item : items) {
    if (std::holds_alternative<SearchVideo>(item) || std::holds_alternative<ProblematicTimelineItem>(item)) {
      JSONify::APIv1::item(item, json, locale, public_base);
    }
  }
}

void entries(Json::Builder& json, const std::vector<PlaylistEntry>& uploads, std::string_view public_base) {
  for (const PlaylistEntry& entry : uploads) {
    if (const auto* video = std::get_if<PlaylistVideo>(&entry)) {
      JSONify::APIv1::playlist_video(*video, json, public_base);
    } else {
      // An entry that is no video has to be a problematic one; std::get would throw if the variant
      // held anything else.
      JSONify::APIv1::item(std::get<ProblematicTimelineItem>(entry), json);
    }
  }
}

// A channel without a banner still gets the key, with an empty list.
void banners(Json::Builder& json, const std::optional<std::string>& banner) {
  auto list = json.array("authorBanners");
  if (!banner) return;
  static constexpr std::array<std::pair<int, int>, 3> kSizes = {{{2560, 424}, {2120, 351}, {1060, 175}}};
  for (const auto& [width, height] : kSizes) {
    auto entry = json.object();
    // The stored address is for width 1060, and each size is made by rewriting that part:
    // "=w1060-" becomes "=w2560-" for the first entry, while the third entry keeps the address as
    // stored.
    json.field("url", replace_all(*banner, "=w1060-", "=w" + std::to_string(width) + "-"));
    json.field("width", width);
    json.field("height", height);
  }
  auto entry = json.object();
  // The last entry is the address cut off before its size part. Where the address has no such
  // part, find gives npos and the whole address is kept.
  json.field("url", std::string_view(*banner).substr(0, banner->find("=w1060-")));
  json.field("width", 512);
  json.field("height", 288);
}

Task<std::vector<SearchChannel>> related_channels(YtBackend::YoutubeConnectionPool& platform,
                                                  const AboutChannel& channel) {
  try {
    // The first page is enough for the home object, so `next` is dropped; channels() is the
    // handler that serves the later pages.
    auto [found, next] = co_await fetch_related_channels(platform, channel, std::nullopt);
    // A structured binding is not moved implicitly on return, so without std::move the list would
    // be copied.
    co_return std::move(found);
  } catch (const std::exception&) {
    // The related channels are an extra: the channel object is complete without them.
  }
  co_return std::vector<SearchChannel>{};
}

// Writes the whole home object. `latest` and `uploads` go into the same list, and home() fills at
// most one of them, so the two kinds of entries are not mixed.
void channel_object(Json::Builder& json, const AboutChannel& channel, const std::vector<ListingItem>& latest,
                    const std::vector<PlaylistEntry>& uploads, const std::vector<SearchChannel>& related,
                    std::string_view locale, std::string_view public_base) {
  auto object = json.object();
  json.field("author", channel.author);
  json.field("authorId", channel.ucid);
  json.field("authorUrl", channel.author_url);
  banners(json, channel.banner);
  json.key("authorThumbnails");
  JSONify::APIv1::author_thumbnails(json, channel.author_thumbnail, JSONify::APIv1::avatar_size_pattern(), "=s", "");
  json.field("subCount", channel.subscriber_count);
  json.field("totalViews", channel.total_views);
  json.field("joined", JSONify::APIv1::unix_seconds(channel.joined));
  json.field("autoGenerated", channel.auto_generated);
  json.field("ageGated", channel.is_age_gated);
  json.field("isFamilyFriendly", channel.is_family_friendly);
  // An empty description skips the conversion and is written as an empty string.
  json.field("description",
             channel.description_html.empty() ? std::string() : Helpers::html_to_content(channel.description_html));
  json.field("descriptionHtml", channel.description_html);
  {
    auto list = json.array("allowedRegions");
    for (const std::string& region : channel.allowed_regions) json.value(region);
  }
  {
    auto list = json.array("tabs");
    for (const std::string& tab : channel.tabs) json.value(tab);
  }
  {
    auto list = json.array("tags");
    for (const std::string& tag : channel.tags) json.value(tag);
  }
  json.field("authorVerified", channel.verified);
  // The key is written in both cases, with null for a channel that has no pronouns, so clients can
  // rely on its presence.
  json.key("pronouns");
  if (channel.pronouns) {
    json.value(*channel.pronouns);
  } else {
    json.null();
  }
  {
    auto list = json.array("latestVideos");
    video_entries(json, latest, locale, public_base);
    entries(json, uploads, public_base);
  }
  // This guard lives to the end of the function and, being declared after `object`, is destroyed
  // before it, so the list closes first. A field added below this line would land inside the list;
  // it belongs above.
  auto list = json.array("relatedChannels");
  for (const SearchChannel& related_channel : related) JSONify::APIv1::item(related_channel, json);
}

// {"<list_key>":[entries written by `write`], "continuation": the token when there is one}.
template <class Write>
std::string page_object(std::string_view list_key, const std::optional<std::string>& continuation, Write&& write) {
  std::string body;
  Json::Builder json(body);
  {
    // The inner block closes the list before "continuation" is written, and the outer one closes
    // the object before `body` is returned. `write` runs to its end within this call, so callers
    // may let it capture their locals by reference.
    auto object = json.object();
    {
      auto list = json.array(list_key);
      write(json);
    }
    if (continuation) json.field("continuation", *continuation);
  }
  return body;
}

// Picks two things: the upload list read for an age-gated channel (uploads_of) and the tab fetched
// for any other (video_tab_page). A new value needs a case in both.
enum class VideoTab { Videos, Shorts, Streams };

std::string_view uploads_of(VideoTab tab) {
  switch (tab) {
    case VideoTab::Shorts: return "UUSH";
    case VideoTab::Streams: return "UULV";
    // Leaves the switch for the return below. With no default label, compilers can warn when a new
    // tab is not handled.
    case VideoTab::Videos: break;
  }
  return "UULF";
}

// Returns the chosen fetch's task without awaiting it, so `channel` must live until the caller has
// awaited the result; video_tab keeps it in its own frame.
Task<ExtractedItems> video_tab_page(YtBackend::YoutubeConnectionPool& platform, VideoTab tab,
                                    const AboutChannel& channel, std::optional<std::string> continuation,
                                    std::string sort) {
  switch (tab) {
    case VideoTab::Shorts:
      return Channel::Tabs::get_shorts(platform, channel, std::move(continuation), std::move(sort));
    case VideoTab::Streams:
      return Channel::Tabs::get_60_livestreams(platform, channel, std::move(continuation), std::move(sort));
    case VideoTab::Videos: break;
  }
  return Channel::Tabs::get_60_videos(platform, channel, std::move(continuation), std::move(sort));
}

// The common body of the video, shorts and stream tabs. The about data comes first because it
// decides where the list is read from and supplies what the tab fetch needs.
Task<std::string> video_tab(Http::Context& ctx, VideoTab tab) {
  const std::string locale = locale_of(ctx);
  const std::string ucid = ucid_of(ctx);
  ctx.response().set_content_type("application/json");
  const AboutChannel channel = co_await look_up(ctx, ucid);
  std::string sort = lower(query_text(ctx, "sort_by"));
  // Covers a missing "sort_by" as well as an empty one.
  if (sort.empty()) sort = "newest";
  std::optional<std::string> continuation = query_text(ctx, "continuation");

  // An age-gated channel is read from its upload list instead of its tab. The order and the
  // continuation asked for play no part there, the answer carries no continuation, and a failure
  // of this read is not turned into an answer here.
  if (channel.is_age_gated) {
    const std::vector<PlaylistEntry> uploads = co_await age_gated_uploads(
        ctx.services().platform_client_pool(), ctx.services().database_pool(), channel.ucid, uploads_of(tab));
    co_return page_object("videos", std::nullopt, [&](Json::Builder& json) { entries(json, uploads, base_of(ctx)); });
  }
  const ExtractedItems page = co_await json_or_error(
      ctx,
      video_tab_page(ctx.services().platform_client_pool(), tab, channel, std::move(continuation), std::move(sort)),
      kAllServerError);
  co_return page_object("videos", page.continuation,
                        [&](Json::Builder& json) { video_entries(json, page.items, locale, base_of(ctx)); });
}

// The channel's newest videos, for its home object; one read shared by the askers of the same
// channel and order while it runs.
Task<std::vector<ListingItem>> latest_videos(YtBackend::YoutubeConnectionPool& platform, const std::string& ucid,
                                             const AboutChannel& channel, std::string sort) {
  auto read = [&]() -> Task<ExtractedItems> {
    boost::json::object page =
        co_await YoutubeAPI::browse(platform, Channel::Tabs::make_initial_videos_ctoken(ucid, sort));
    // Read on the blocking pool, as the channel's tabs are (extract_items_off_loop).
    Task<ExtractedItems> reading =
        extract_items_off_loop(std::move(page), channel.author, channel.ucid, Shelves::Opened);
    co_return co_await std::move(reading);
  };
  // The key holds all that the result depends on: the channel, the order, and the author, which is
  // handed to the extraction. The zero character keeps order and author apart, so that "ab" with
  // "c" and "a" with "bc" do not share a key. "latest" sets these reads apart from those of other
  // tabs.
  std::string key = Channel::tab_page_key(ucid, "latest", sort + '\0' + channel.author, std::nullopt);
  Task<std::shared_ptr<const ExtractedItems>> reading = Core::shared_read(platform.reads(), std::move(key), read);
  const std::shared_ptr<const ExtractedItems> extracted = co_await std::move(reading);
  // The items are copied out, as other askers may hold the same result.
  co_return extracted->items;
}

// The results of the search in the channel `ucid` that `params` ask for; none for an empty text.
Task<std::vector<ListingItem>> channel_search(YtBackend::YoutubeConnectionPool& platform, Web::QueryParams& params,
                                              std::optional<std::string> region, std::string ucid) {
  Search::Query query(params, Search::Query::Type::Channel, std::move(region));
  // Set after the query is parsed, so the channel of the path replaces any that the parsing put
  // there.
  query.channel = std::move(ucid);
  // Nothing is asked of the platform when no search words are left.
  if (query.query.empty()) co_return std::vector<ListingItem>{};
  co_return co_await Search::Processors::channel(platform, query);
}

using PlaylistFetch = Task<ExtractedItems> (*)(YtBackend::YoutubeConnectionPool&, std::string, std::string,
                                               std::optional<std::string>);

// Kept apart from the other playlist tabs because its fetch takes a sort order, which
// PlaylistFetch has no room for.
Task<ExtractedItems> playlists_tab(YtBackend::YoutubeConnectionPool& platform, std::string ucid, std::string author,
                                   std::optional<std::string> continuation, const std::string& sort) {
  return fetch_channel_playlists(platform, std::move(ucid), std::move(author), std::move(continuation), sort);
}

// Serves the tabs whose entries are playlists. A `sort` selects playlists_tab and leaves `fetch`
// unused; without one `fetch` is called, so it may be null just when a sort is given.
Task<std::string> playlist_tab(Http::Context& ctx, PlaylistFetch fetch, std::optional<std::string> sort) {
  ctx.response().set_content_type("application/json");
  const std::string ucid = ucid_of(ctx);
  std::optional<std::string> continuation = query_text(ctx, "continuation");
  const AboutChannel channel = co_await look_up(ctx, ucid);
  // Failures of the tab itself go to the server's handler of escaped errors. (g++ 12 miscompiles
  // co_await inside a conditional expression: one statement each.)
  ExtractedItems page;
  if (sort) {
    page = co_await playlists_tab(ctx.services().platform_client_pool(), ucid, channel.author, std::move(continuation),
                                  *sort);
  } else {
    page = co_await fetch(ctx.services().platform_client_pool(), ucid, channel.author, std::move(continuation));
  }
  co_return page_object("playlists", page.continuation, [&](Json::Builder& json) {
    for (const ListingItem& item : page.items) {
      // Items of other kinds are skipped, so the list can be shorter than the page that was read,
      // or empty while a continuation is still given.
      if (const auto* playlist = std::get_if<SearchPlaylist>(&item))
        JSONify::APIv1::item(*playlist, json, base_of(ctx));
    }
  });
}

}  // namespace

// Three reads one after another: the about data, then the videos, then the related channels. A
// failure of the first two ends the request, while one of the last merely leaves its list empty.
Task<std::string> home(Http::Context& ctx) {
  const std::string locale = locale_of(ctx);
  const std::string ucid = ucid_of(ctx);
  ctx.response().set_content_type("application/json");
  const AboutChannel channel = co_await look_up(ctx, ucid);
  std::string sort = lower(query_text(ctx, "sort_by"));
  if (sort.empty()) sort = "newest";

  // One of these two stays empty, depending on whether the channel is age-gated.
  std::vector<ListingItem> latest;
  std::vector<PlaylistEntry> uploads;
  if (channel.is_age_gated) {
    // The same prefix that uploads_of gives for the plain video tab.
    uploads = co_await age_gated_uploads(ctx.services().platform_client_pool(), ctx.services().database_pool(),
                                         channel.ucid, "UULF");
  } else {
    latest = co_await json_or_error(
        ctx, latest_videos(ctx.services().platform_client_pool(), ucid, channel, std::move(sort)), kAllServerError);
  }
  const std::vector<SearchChannel> related = co_await related_channels(ctx.services().platform_client_pool(), channel);

  std::string body;
  Json::Builder json(body);
  channel_object(json, channel, latest, uploads, related, locale, base_of(ctx));
  co_return body;
}

Task<std::string> latest(Http::Context& ctx) {
  // Both items are taken out of the request's own query before video_tab reads it, so
  // "?sort_by=popular&continuation=x" is answered like no query at all: the first page, newest
  // first.
  ctx.request().query().remove_all("sort_by");
  ctx.request().query().remove_all("continuation");
  return video_tab(ctx, VideoTab::Videos);
}

Task<std::string> videos(Http::Context& ctx) { return video_tab(ctx, VideoTab::Videos); }
Task<std::string> shorts(Http::Context& ctx) { return video_tab(ctx, VideoTab::Shorts); }
Task<std::string> streams(Http::Context& ctx) { return video_tab(ctx, VideoTab::Streams); }

// These three tabs have no order to choose, so they pass a fetch function and no sort.
Task<std::string> podcasts(Http::Context& ctx) { return playlist_tab(ctx, &fetch_channel_podcasts, std::nullopt); }
Task<std::string> releases(Http::Context& ctx) { return playlist_tab(ctx, &fetch_channel_releases, std::nullopt); }
Task<std::string> courses(Http::Context& ctx) { return playlist_tab(ctx, &fetch_channel_courses, std::nullopt); }

// "sort" goes before "sort_by", and "last" stands in when neither is given. The order passed on is
// always set, so the null fetch function is never called.
Task<std::string> playlists(Http::Context& ctx) {
  std::optional<std::string> sort = query_text(ctx, "sort");
  if (!sort) sort = query_text(ctx, "sort_by");
  std::string order = sort ? lower(sort) : std::string("last");
  return playlist_tab(ctx, nullptr, std::move(order));
}

// The community document `document` in the request's `format`: as it is, or for "html" its HTML
// form (with `thin_mode`).
Task<std::string> in_format(Http::Context& ctx, Task<std::string> document, std::string locale) {
  const bool thin_mode = query_text(ctx, "thin_mode") == "true";
  const std::string format = query_text(ctx, "format").value_or("json");
  // The fetch is awaited inside this task, so the json_or_error that callers wrap around it sees a
  // failure of the fetch and of the HTML conversion alike.
  std::string text = co_await std::move(document);
  // Any format but "html", an unknown one included, gets the document unchanged.
  if (format != "html") co_return text;
  co_return Frontend::Comments::community_html_form(text, locale, thin_mode);
}

// Needs no about data: the id of the path goes straight to the fetch, so look_up's redirect for a
// moved channel does not apply here.
Task<std::string> community(Http::Context& ctx) {
  const std::string locale = locale_of(ctx);
  ctx.response().set_content_type("application/json");
  std::string ucid = ucid_of(ctx);
  std::optional<std::string> continuation = query_text(ctx, "continuation");
  co_return co_await json_or_error(
      ctx,
      in_format(ctx,
                fetch_channel_community(ctx.services().platform_client_pool(), std::move(ucid), std::move(continuation),
                                        locale, base_of(ctx)),
                locale),
      kAllServerError);
}

Task<std::string> channels(Http::Context& ctx) {
  const std::string ucid = ucid_of(ctx);
  ctx.response().set_content_type("application/json");
  const AboutChannel channel = co_await look_up(ctx, ucid);
  std::optional<std::string> continuation = query_text(ctx, "continuation");

  // The same fetch as for the home object, but here the list is the whole answer, so a failure is
  // reported and not replaced by an empty list.
  const std::pair<std::vector<SearchChannel>, std::optional<std::string>> page = co_await json_or_error(
      ctx, fetch_related_channels(ctx.services().platform_client_pool(), channel, std::move(continuation)),
      kAllServerError);
  co_return page_object("relatedChannels", page.second, [&](Json::Builder& json) {
    for (const SearchChannel& related : page.first) JSONify::APIv1::item(related, json);
  });
}

Task<std::string> search(Http::Context& ctx) {
  const std::string locale = locale_of(ctx);
  std::optional<std::string> region = query_text(ctx, "region");
  ctx.response().set_content_type("application/json");

  // Runs under search_or_error, unlike the tabs, which use json_or_error.
  const std::vector<ListingItem> results = co_await search_or_error(
      ctx,
      channel_search(ctx.services().platform_client_pool(), ctx.request().query(), std::move(region), ucid_of(ctx)));
  std::string body;
  Json::Builder json(body);
  {
    // The answer is a bare array without a continuation. The block closes it before `body` is
    // returned.
    auto list = json.array();
    entries(json, results, locale, base_of(ctx));
  }
  co_return body;
}

Task<std::string> post(Http::Context& ctx) {
  const std::string locale = locale_of(ctx);
  ctx.response().set_content_type("application/json");
  std::string id(ctx.request().path_param("id").value_or(std::string_view{}));
  std::optional<std::string> ucid = query_text(ctx, "ucid");
  // The post fetch needs the channel's id. A client that sends "ucid" saves the extra request;
  // otherwise the post's web address is resolved and the id is read from the endpoint that comes
  // back.
  if (!ucid) {
    // A failed resolution is no answer of this handler: it goes to the server's error handler.
    const boost::json::object resolved = co_await YoutubeAPI::resolve_url(
        ctx.services().platform_client_pool(), std::string(Addresses::kPlatformWebOrigin) + "/post/" + segment(id));
    // An "error" member in the platform's answer means that the address led nowhere, which is put
    // down to the id in the request.
    if (resolved.contains("error")) throw Http::Refusal(400, "Invalid post ID");
    // A value made from the object, as the path look-up below starts from a JSON value.
    const boost::json::value document(resolved);
    ucid =
        decode_ucid_from_post_protobuf(Json::as_string(Json::at(document, {"endpoint", "browseEndpoint", "params"})));
  }
  co_return co_await json_or_error(
      ctx,
      in_format(ctx,
                fetch_channel_community_post(ctx.services().platform_client_pool(), std::move(*ucid), std::move(id),
                                             locale, base_of(ctx)),
                locale),
      kAllServerError);
}

Task<std::string> post_comments(Http::Context& ctx) {
  const std::string locale = locale_of(ctx);
  ctx.response().set_content_type("application/json");
  std::string id(ctx.request().path_param("id").value_or(std::string_view{}));
  const bool thin_mode = query_text(ctx, "thin_mode") == "true";
  const std::string format = query_text(ctx, "format").value_or("json");
  const std::optional<std::string> sort = query_text(ctx, "sort_by");
  std::string sort_by = sort ? lower(sort) : std::string("top");
  std::optional<std::string> continuation = query_text(ctx, "continuation");

  boost::json::object answer;
  // A continuation alone is enough for a later page: "ucid" and "sort_by" are then ignored. An
  // empty one counts as none and gives the first page.
  if (continuation && !continuation->empty()) {
    // The length is checked before the token is sent on; one of exactly kMaxCommentToken
    // characters still passes.
    if (continuation->size() > Comments::kMaxCommentToken) throw Http::Refusal(400, "Continuation token too long");
    answer = co_await YoutubeAPI::browse(ctx.services().platform_client_pool(), std::move(*continuation));
  } else {
    const std::optional<std::string> ucid = query_text(ctx, "ucid");
    // Just the first page needs the channel, so a request with a continuation is not refused for
    // lacking it.
    if (!ucid) throw Http::Refusal(400, "Missing query parameter: ucid");
    answer = co_await Comments::fetch_community_post_comments(ctx.services().platform_client_pool(), id, *ucid,
                                                              std::move(sort_by));
  }
  // Both ways end here, so a first page and a later one have the same shape. No json_or_error
  // surrounds the fetches or this step; their failures escape the handler.
  co_return Comments::parse_youtube(id, answer, format, locale, thin_mode, true);
}

Task<std::string> channel_comments_redirect(Http::Context& ctx) {
  ctx.response().set_content_type("application/json");
  // The query is carried over to the community address. The "?" is written even when the query is
  // empty.
  ctx.response().set_header(
      "Location", "/api/v1/channels/" + segment(ucid_of(ctx)) + "/community?" + ctx.request().query().to_string());
  // A permanent redirect, which clients may remember; the body stays empty.
  ctx.response().set_status(301);
  co_return std::string();
}

}  // namespace Pavona::Routes::API::V1::Channels
