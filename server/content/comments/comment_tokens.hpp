#pragma once
// The continuation tokens with which the server asks the platform for a page of comments.
// Both are protobuf messages in the token form of lib/quillon/token.hpp (URL-safe Base64 with
// "=" padding, form-encoded so the padding reads "%3D").
#include <string>
#include <string_view>

namespace Pavona::Comments {

// The order number the tokens carry: 1 for "new" and "newest", 0 for anything else ("top").
int sort_number(std::string_view sort_by);

// The token of one page of the comments of `video_id`: the first page for an empty `cursor`,
// else the page that the raw cursor (a platform value beginning with "ADSJ") names.
std::string produce_continuation(std::string_view video_id, std::string_view cursor, std::string_view sort_by);

// The token of the first page of the comments of the community post `post_id` of the channel
// `ucid`, for the platform's browse endpoint.
std::string community_post_comments_token(std::string_view post_id, std::string_view ucid, std::string_view sort_by);

}  // namespace Pavona::Comments
