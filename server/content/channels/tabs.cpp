/*
 * Builds the tokens that ask the platform for a channel's videos, shorts or live streams in a
 * chosen order, and reads the pages they lead to. An order text becomes a code, the code a tagged
 * message, and channel_ctoken_wrap encodes that message into a token; a continuation from the
 * caller skips these steps. The token then goes to shared_pages, which shares one run of page or
 * two_pages among the askers of the same key. Each page is requested, then parsed away from the
 * event loop with the channel's author and id at hand.
 */
#include "server/content/channels/tabs.hpp"

#include "lib/quillon/token.hpp"
#include "server/base/core/log.hpp"
#include "server/content/channels/shared_channels.hpp"
#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/yt_backend/endpoints.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Pavona::Channel::Tabs {

namespace {

constexpr std::string_view kZeroUuid = "00000000-0000-0000-0000-000000000000";

// Built afresh for each use, as a tab message holds the id twice: in its "2:embedded" part and in
// its order part.
boost::json::object zero_uuid() {
  boost::json::object message;
  message["1:string"] = kZeroUuid;
  return message;
}

boost::json::object ordered(std::int64_t code) {
  boost::json::object message = zero_uuid();
  message["3:varint"] = code;
  return message;
}

// {field: {"2:embedded": {uuid}, sort_key: S, order_key: {uuid, "3:varint": S}}}
boost::json::object tab(std::string_view field, std::string_view sort_key, std::string_view order_key,
                        std::int64_t code) {
  // For videos_tab("popular") the code 2 lands in two places: "15:embedded" holds "4:varint" with
  // 2 and, under "8:embedded", "3:varint" with 2. Taking the code as one argument keeps the two
  // equal.
  boost::json::object body;
  body["2:embedded"] = zero_uuid();
  body[sort_key] = code;
  body[order_key] = ordered(code);
  boost::json::object out;
  out[field] = std::move(body);
  return out;
}

// The channel is held by reference and read after the first wait, so the caller has to keep it
// alive until the task ends.
Core::Task<ExtractedItems> page(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                std::string token) {
  boost::json::object answer = co_await YoutubeAPI::browse(platform, std::move(token));
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<ExtractedItems> reading =
      extract_items_off_loop(std::move(answer), channel.author, channel.ucid, Shelves::Opened);
  ExtractedItems extracted = co_await std::move(reading);
  co_return extracted;
}

// The first page and, when it has a next token, the second appended to it. When the second
// page cannot be had, the first stands alone with its own next token, which asks for the
// second page again.
Core::Task<ExtractedItems> two_pages(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                     std::string token) {
  // An error here is passed on: without a first page there is nothing to return.
  ExtractedItems first = co_await page(platform, channel, std::move(token));
  if (!first.continuation) co_return first;
  std::optional<ExtractedItems> second;
  try {
    // The token is copied, not moved, so that first still has it if this read throws. An optional
    // left empty afterwards means the read failed.
    second = co_await page(platform, channel, *first.continuation);
  } catch (const std::exception& error) {
    Core::log(Core::LogLevel::Warn, [&] {
      return "Channel: the second page of a tab of " + channel.ucid + " failed (" + error.what() + ")";
    });
  }
  if (!second) co_return first;
  // A first page of 30 items and a second of 12 give 42, in that order. The token must then become
  // the second page's, or none when that was the last; keeping the old one would serve the second
  // page again.
  for (ListingItem& item : second->items) first.items.push_back(std::move(item));
  first.continuation = std::move(second->continuation);
  co_return first;
}

// `read_pages` (page or two_pages) of the token, one read shared by the askers of the same
// token of the same channel while it runs.
using PageRead = Core::Task<ExtractedItems> (*)(YtBackend::YoutubeConnectionPool&, const AboutChannel&, std::string);

Core::Task<ExtractedItems> shared_pages(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                        std::string token, PageRead read_pages) {
  // The key holds what shapes the result: id, author, token and the number of pages. Without that
  // number, an asker for one page could be handed two. Tab and order need no part of their own, as
  // the token carries them.
  std::string key =
      tab_page_key(channel.ucid, read_pages == &two_pages ? "two pages" : "one page", channel.author, token);
  auto read = [&] { return read_pages(platform, channel, token); };
  Core::Task<std::shared_ptr<const ExtractedItems>> reading = Core::shared_read(platform.reads(), std::move(key), read);
  const std::shared_ptr<const ExtractedItems> pages = co_await std::move(reading);
  // Copied, since the pages are const and may have other holders.
  co_return *pages;
}

}  // namespace

// "newest" has no branch of its own and falls through to 4 with the unknown and empty texts.
std::int64_t sort_options_videos_short(std::string_view sort) {
  if (sort == "popular") return 2;
  if (sort == "oldest") return 5;
  return 4;
}

// These codes are a separate set: "popular" is 14 here but 2 for videos and shorts.
std::int64_t sort_options_livestreams(std::string_view sort) {
  if (sort == "popular") return 14;
  if (sort == "oldest") return 13;
  return 12;
}

boost::json::object videos_tab(std::string_view sort) {
  return tab("15:embedded", "4:varint", "8:embedded", sort_options_videos_short(sort));
}

// Takes the same codes as the videos tab, under another outer field and another order field.
boost::json::object shorts_tab(std::string_view sort) {
  return tab("10:embedded", "4:varint", "7:embedded", sort_options_videos_short(sort));
}

// The code sits in "5:varint" here, not "4:varint"; "oldest" puts 13 there and in the order part.
boost::json::object livestreams_tab(std::string_view sort) {
  return tab("14:embedded", "5:varint", "8:embedded", sort_options_livestreams(sort));
}

// Encodes twice: the tab message is first turned into a text of its own, and that text becomes the
// "3:string" field beside the channel's id in the outer message, which is encoded in turn.
std::string channel_ctoken_wrap(std::string_view ucid, const boost::json::object& tab_object) {
  boost::json::object selection;
  selection["3:embedded"] = tab_object;
  boost::json::object inner;
  inner["110:embedded"] = std::move(selection);

  boost::json::object browse;
  browse["2:string"] = ucid;
  browse["3:string"] = Quillon::encode_token(inner);
  boost::json::object outer;
  outer["80226972:embedded"] = std::move(browse);
  return Quillon::encode_token(outer);
}

std::string make_initial_videos_ctoken(std::string_view ucid, std::string_view sort) {
  return channel_ctoken_wrap(ucid, videos_tab(sort));
}

// Makes up to two requests in one read; a failed second page shortens the result instead of
// failing the call.
Core::Task<ExtractedItems> get_60_videos(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                         std::optional<std::string> continuation, std::string sort) {
  std::string token = continuation ? std::move(*continuation) : make_initial_videos_ctoken(channel.ucid, sort);
  ExtractedItems items = co_await shared_pages(platform, channel, std::move(token), &two_pages);
  co_return items;
}

// Reads a single page, unlike the other two tabs, so the token returned is that page's own.
Core::Task<ExtractedItems> get_shorts(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                      std::optional<std::string> continuation, std::string sort) {
  std::string token = continuation ? std::move(*continuation) : channel_ctoken_wrap(channel.ucid, shorts_tab(sort));
  ExtractedItems items = co_await shared_pages(platform, channel, std::move(token), &page);
  co_return items;
}

// Shares two_pages with the videos tab; the token is what tells their reads apart.
Core::Task<ExtractedItems> get_60_livestreams(YtBackend::YoutubeConnectionPool& platform, const AboutChannel& channel,
                                              std::optional<std::string> continuation, std::string sort) {
  std::string token =
      continuation ? std::move(*continuation) : channel_ctoken_wrap(channel.ucid, livestreams_tab(sort));
  ExtractedItems items = co_await shared_pages(platform, channel, std::move(token), &two_pages);
  co_return items;
}

}  // namespace Pavona::Channel::Tabs
