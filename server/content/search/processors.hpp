#pragma once
// The two searches that ask the platform: over the whole platform, and inside one channel.
// Both return the listing items in the platform's order without the shelves (Category).
#include "server/base/core/task.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Search {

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

// The platform's search for the query's text, filters, page and region, one read shared by the
// same searches asked while it runs (the platform pool's reads). Throws what
// YoutubeAPI::_post_json throws.
Core::Task<std::vector<ListingItem>> regular(YtBackend::YoutubeConnectionPool& platform, const Query& query);

// The key of one search: its text, its filters and page as the platform's parameters, and its
// region.
std::string search_key(const std::string& text, const std::string& params, const std::optional<std::string>& region);

// The search inside the query's channel: the channel text is taken as the channel id when
// the platform knows "/channel/<text>", else the id is read from the "/user/<text>" page or,
// failing that, the "/c/<text>" page; then the channel's own search is asked for the page.
// Throws ChannelSearchException when no id can be found, and the platform client's errors. One
// read shared by the same searches asked while it runs.
Core::Task<std::vector<ListingItem>> channel(YtBackend::YoutubeConnectionPool& platform, const Query& query);

// The continuation token of a channel's search for `text`, starting 30 results per page
// before `page` (pages below 2 start at 0).
std::string channel_search_token(std::string_view ucid, std::string_view text, std::int32_t page);

}  // namespace Processors
}  // namespace Pavona::Search
