#pragma once
// One page of a hashtag's video feed on the platform, and the continuation token that asks
// the platform's browse endpoint for it.
#include "server/base/core/task.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Hashtag {

// The token for the results of `hashtag` (written into the token unchanged) from
// `start_index` on, 60 per page: the form-encoded URL-safe Base64 of the browse message, so it
// holds no "=", "+" or "/". A negative index is written as its 64-bit two's complement.
// Never fails.
std::string generate_continuation(std::string_view hashtag, std::int32_t start_index);

// The entries of page `page` (60 per page, starting at (page - 1) * 60) of `hashtag`'s feed,
// asked with the default client and `region`. Throws ArithmeticOverflow when the start leaves
// int32, and what YoutubeAPI::_post_json and extract_items throw.
Core::Task<std::vector<ListingItem>> fetch_page(YtBackend::YoutubeConnectionPool& platform, std::string hashtag,
                                                std::int64_t page, std::optional<std::string> region);

}  // namespace Pavona::Hashtag
