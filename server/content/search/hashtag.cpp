/*
 * Fetches one page of a hashtag's feed. The page number becomes a start index,
 * generate_continuation() packs that index and the hashtag into a token, and the browse endpoint's
 * answer to the token is turned into listing items.
 */
#include "server/content/search/hashtag.hpp"

#include "lib/quillon/token.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/platform/extractors/extract_off_loop.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/platform/yt_backend/request_context.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <limits>
#include <utility>

namespace Pavona::Hashtag {

// The message is built from the inside out, since each object is moved into the one around it and
// must be complete by then: position and tag go into feed, feed into browse, browse into root.
std::string generate_continuation(std::string_view hashtag, std::int32_t start_index) {
  boost::json::object position;
  position["1:varint"] = static_cast<std::int64_t>(start_index);
  position["2:varint"] = 0;

  boost::json::object tag;
  tag["1:string"] = hashtag;
  tag["2:varint"] = 0;
  tag["3:varint"] = 1;

  boost::json::object feed;
  feed["1:varint"] = 60;
  feed["15:base64"] = std::move(position);
  feed["93:2:embedded"] = std::move(tag);

  boost::json::object browse;
  browse["2:string"] = "FEhashtag";
  browse["3:base64"] = std::move(feed);
  browse["35:string"] = "browse-feedFEhashtag";

  boost::json::object root;
  root["80226972:embedded"] = std::move(browse);
  return Quillon::encode_token(root);
}

// The hashtag and region are taken by value, so the coroutine owns them across its suspensions;
// the pool is only referred to and must outlive the task.
Core::Task<std::vector<ListingItem>> fetch_page(YtBackend::YoutubeConnectionPool& platform, std::string hashtag,
                                                std::int64_t page, std::optional<std::string> region) {
  const std::int64_t offset = (page - 1) * 60;
  // Checked before the cast to 32 bits below and before the platform is asked. Page 35791395
  // starts at 2147483640 and still fits; the next page would start at 2147483700 and throws.
  if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
    throw ArithmeticOverflow();
  YoutubeAPI::ClientConfig config;
  config.region = std::move(region);
  YoutubeAPI::RequestBody request;
  // The context has to be made while config is intact, because the request below moves config
  // away.
  request.emplace_back("context", YoutubeAPI::make_context(config));
  request.emplace_back("continuation", generate_continuation(hashtag, static_cast<std::int32_t>(offset)));
  boost::json::object answer =
      co_await YoutubeAPI::_post_json(platform, "/youtubei/v1/browse", std::move(request), std::move(config));
  // Read on the blocking pool, as a search's results are (extract_items_off_loop).
  Core::Task<ExtractedItems> reading = extract_items_off_loop(std::move(answer));
  ExtractedItems extracted = co_await std::move(reading);
  co_return std::move(extracted.items);
}

}  // namespace Pavona::Hashtag
