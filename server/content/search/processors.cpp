/*
 * Runs a search on the whole platform or inside one channel. regular() turns the filters and page
 * into platform parameters, while channel() first resolves the typed channel to an id and packs
 * id, text and page into a browse token. Both go through Core::shared_read under a key built from
 * everything that shapes the answer. Results come back as shared constant data, so each caller
 * receives its own list, with categories left out.
 */
#include "server/content/search/processors.hpp"

#include "lib/percent/percent.hpp"
#include "lib/quillon/token.hpp"
#include "server/content/search/query.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/extractors/initial_data.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <utility>

namespace Pavona::Search {

namespace {

// Takes the list by value, so a caller may move its own list in or pass shared data, which is then
// copied and stays untouched. The remaining items keep their order.
std::vector<ListingItem> without_categories(std::vector<ListingItem> items) {
  std::vector<ListingItem> kept;
  kept.reserve(items.size());
  for (ListingItem& item : items) {
    if (!std::holds_alternative<std::shared_ptr<Category>>(item)) kept.push_back(std::move(item));
  }
  return kept;
}

// The channel text comes from the user and becomes one path segment: everything but the
// unreserved characters and "@" (handles) is escaped, so no "/", "?", blank or line break
// reaches the request line.
std::string path_segment(std::string_view text) {
  return Percent::encode(text, Percent::kUnreserved | Percent::ByteSet("@"));
}

// Each level is checked for presence and type before it is entered, so a page whose header has
// another shape gives nothing instead of an exception from the JSON access.
std::optional<std::string> channel_id_of(const std::string& page) {
  const boost::json::object data = Helpers::extract_initial_data(page);
  const boost::json::value* header = data.if_contains("header");
  if (!header || !header->is_object()) return std::nullopt;
  const boost::json::value* renderer = header->get_object().if_contains("c4TabbedHeaderRenderer");
  if (!renderer || !renderer->is_object()) return std::nullopt;
  const boost::json::value* id = renderer->get_object().if_contains("channelId");
  if (!id || !id->is_string()) return std::nullopt;
  return std::string(id->get_string());
}

// Tries the text as a channel id, then as a user name, then as a custom name, stopping at the
// first address that does not answer 404. The channel reference is used after suspensions, so the
// caller must keep the string alive until the task ends.
Core::Task<std::string> find_channel_id(YtBackend::YoutubeConnectionPool& platform, const std::string& channel) {
  const std::string segment = path_segment(channel);
  const int by_id = co_await YoutubeAPI::get_status(platform, "/channel/" + segment);
  // Any status but 404 accepts the text as the id. It is returned as typed, not in the escaped
  // form, which is meant for paths only.
  if (by_id != 404) co_return channel;
  const YoutubeAPI::Page by_user = co_await YoutubeAPI::get_page(platform, "/user/" + segment);
  std::optional<std::string> id;
  if (by_user.status != 404) {
    id = channel_id_of(by_user.body);
  } else {
    const YoutubeAPI::Page by_name = co_await YoutubeAPI::get_page(platform, "/c/" + segment);
    id = channel_id_of(by_name.body);
  }
  // Reached with no id when the last page asked for holds none in its header.
  if (!id) throw ChannelSearchException(channel);
  co_return std::move(*id);
}

}  // namespace

// The base class is initialized before channel_, so the message is already built from the
// parameter when the parameter is moved.
ChannelSearchException::ChannelSearchException(std::string channel)
    : std::runtime_error("Unable to find channel with id of '" + channel +
                         "'. Are you sure that's an actual channel id? It should look like "
                         "'UC4QobU6STFB0P71PMvOGN5A'."),
      channel_(std::move(channel)) {}

namespace Processors {

std::string channel_search_token(std::string_view ucid, std::string_view text, std::int32_t page) {
  // Thirty results per page: page 2 starts at 30 and page 3 at 60, while page 1 and anything below
  // it start at 0. The arithmetic is done in 64 bits so that large pages do not overflow.
  const std::int64_t offset = page >= 2 ? (static_cast<std::int64_t>(page) - 1) * 30 : 0;
  boost::json::object start;
  start["3:varint"] = offset;

  boost::json::object params;
  params["2:string"] = "search";
  params["6:varint"] = 1;
  params["7:varint"] = 1;
  params["12:varint"] = 1;
  params["15:base64"] = std::move(start);
  params["23:varint"] = 0;

  boost::json::object browse;
  browse["2:string"] = ucid;
  browse["3:base64"] = std::move(params);
  browse["11:string"] = text;
  // The id appears twice in the message, alone in field 2 and inside this string, and both must
  // name the same channel.
  browse["35:string"] = "browse-feed" + std::string(ucid) + "search";

  boost::json::object outer;
  outer["80226972:embedded"] = std::move(browse);
  return Quillon::encode_token(outer);
}

// The query is held by reference across the suspensions, so it must outlive the task, whereas the
// parameters are owned by it.
Core::Task<std::vector<ListingItem>> read_search(YtBackend::YoutubeConnectionPool& platform, const Query& query,
                                                 std::string params) {
  YoutubeAPI::ClientConfig config;
  config.region = query.region;
  boost::json::object answer = co_await YoutubeAPI::search(platform, query.query, std::move(params), config);
  Core::Task<ExtractedItems> reading = extract_items_off_loop(std::move(answer));
  ExtractedItems extracted = co_await std::move(reading);
  co_return without_categories(std::move(extracted.items));
}

std::string search_key(const std::string& text, const std::string& params, const std::optional<std::string>& region) {
  // No part holds a NUL, which keeps the parts apart; a missing region differs from any given.
  std::string out;
  // The 8 spare bytes cover the two NULs, the region marker and a region of up to five characters;
  // a longer one merely makes the string grow.
  out.reserve(text.size() + params.size() + 8);
  out.append(text).push_back('\0');
  out.append(params).push_back('\0');
  // The marker tells an empty region from a missing one: the first adds a single '\1', the second
  // adds nothing.
  if (region) out.append(1, '\1').append(*region);
  return out;
}

Core::Task<std::vector<ListingItem>> regular(YtBackend::YoutubeConnectionPool& platform, const Query& query) {
  std::string params = query.filters.to_platform_params(query.page);
  // The filters and page are part of the key through params, which is copied here before the
  // lambda below can move it away. The leading word keeps these keys apart from those of
  // channel(), as both use platform.reads().
  std::string key = "search\n" + search_key(query.query, params, query.region);
  auto read = [&platform, &query, &params] { return read_search(platform, query, std::move(params)); };
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<std::shared_ptr<const std::vector<ListingItem>>> reading =
      Core::shared_read(platform.reads(), std::move(key), read);
  const std::shared_ptr<const std::vector<ListingItem>> items = co_await std::move(reading);
  // The list is shared and constant, so it is copied for the caller and cannot be moved out.
  co_return *items;
}

Core::Task<std::vector<ListingItem>> channel(YtBackend::YoutubeConnectionPool& platform, const Query& query) {
  // The captures of a coroutine lambda live in the closure object and not in the coroutine's
  // frame, so the closure in use, the query and the pool must all stay alive until the task has
  // finished.
  auto read = [&platform, &query]() -> Core::Task<ExtractedItems> {
    const std::string ucid = co_await find_channel_id(platform, query.channel);
    std::string token = channel_search_token(ucid, query.query, query.page);
    boost::json::object answer = co_await YoutubeAPI::browse(platform, std::move(token));
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    Core::Task<ExtractedItems> reading = extract_items_off_loop(std::move(answer), "", ucid);
    co_return co_await std::move(reading);
  };
  // The channel's search is asked in no region: the channel, the text and the page tell it.
  std::string key = "channel search\n" + query.channel;
  // The NUL is appended as a counted character, since a literal "\0" passed as a C string would
  // add nothing. The key holds the channel as typed, so an id and a user name of the same channel
  // are read separately. The filters are absent because this search does not use them.
  key.append(1, '\0').append(search_key(query.query, std::to_string(query.page), std::nullopt));
  Core::Task<std::shared_ptr<const ExtractedItems>> reading = Core::shared_read(platform.reads(), std::move(key), read);
  const std::shared_ptr<const ExtractedItems> extracted = co_await std::move(reading);
  // Categories are removed from a copy; the shared result keeps them.
  co_return without_categories(extracted->items);
}

}  // namespace Processors
}  // namespace Pavona::Search
