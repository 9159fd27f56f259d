#pragma once
// The continuation token that asks the platform's browse endpoint for one page of a hashtag's
// video feed.
#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::Hashtag {

// The token for the results of `hashtag` (written into the token unchanged) from
// `start_index` on, 60 per page: the form-encoded URL-safe Base64 of the browse message, so it
// holds no "=", "+" or "/". A negative index is written as its 64-bit two's complement.
// Never fails.
std::string generate_continuation(std::string_view hashtag, std::int32_t start_index);

}  // namespace Pavona::Hashtag
