#pragma once
// The two searches that ask the platform: over the whole platform, and inside one channel.
// Both return the listing items in the platform's order without the shelves (Category).
#include "server/base/core/task.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Search {

class KeptSearches;
class Query;

// The channel of a channel search could not be found. The message names `channel` and says
// what a channel id looks like.
class ChannelSearchException : public std::runtime_error {
 public:
  explicit ChannelSearchException(std::string channel);
  const std::string& channel() const { return channel_; }

 private:
  std::string channel_;
};

namespace Processors {

// The platform's search for the query's text, filters, page and region; an answer in `kept` for
// the same search (while its window allows) is returned without asking, and a new answer is
// kept there. Throws what YoutubeAPI::_post_json throws.
Core::Task<std::vector<ListingItem>> regular(YtBackend::YoutubeConnectionPool& platform, KeptSearches& kept,
                                             const Query& query);

// The answer in `kept` for the query's platform search, the very object regular() then answers
// from; nothing when none is kept.
std::shared_ptr<const std::vector<ListingItem>> kept_answer(KeptSearches& kept, const Query& query);

// The search inside the query's channel: the channel text is taken as the channel id when
// the platform knows "/channel/<text>", else the id is read from the "/user/<text>" page or,
// failing that, the "/c/<text>" page; then the channel's own search is asked for the page.
// Throws ChannelSearchException when no id can be found, and the platform client's errors.
Core::Task<std::vector<ListingItem>> channel(YtBackend::YoutubeConnectionPool& platform, const Query& query);

// The continuation token of a channel's search for `text`, starting 30 results per page
// before `page` (pages below 2 start at 0).
std::string channel_search_token(std::string_view ucid, std::string_view text, std::int32_t page);

}  // namespace Processors
}  // namespace Pavona::Search
