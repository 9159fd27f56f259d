#pragma once
// The tokens around a channel's community posts: the community cursor that the server's
// documents hand out in place of the platform's continuation tokens, the platform token that
// carries a cursor back, and a post's browse parameters.
#include <cstddef>
#include <string>
#include <string_view>

namespace Pavona {

// Longest platform token, cursor or parameter text read; longer ones throw std::length_error.
inline constexpr std::size_t kMaxCommunityToken = 16 * 1024;

// The community cursor of a platform continuation token: the token's inner message (field
// 80226972, in it field 3), with the nested token of field 53.3.2 written as plain
// unpadded URL-safe Base64 text, in URL-safe Base64 with padding.
// Throws Quillon::MissingKey / Quillon::TypeError for a token without those fields,
// Quillon::Base64Error for text that is no Base64, std::length_error past kMaxCommunityToken.
std::string extract_channel_community_cursor(std::string_view token);

// The platform token that asks for the page of `cursor` of the channel `ucid`'s posts tab
// (form-encoded, so its padding reads "%3D").
std::string community_continuation_token(std::string_view ucid, std::string_view cursor);

// The browse parameters of the post `post_id` of the channel `ucid` (form-encoded).
std::string community_post_params(std::string_view ucid, std::string_view post_id);

// The channel id in a post's browse parameters (form-encoded Base64 of a message whose first
// field 56 holds the id as its first field 2). Throws Quillon::MissingKey / Quillon::TypeError
// for parameters of another shape, Quillon::Base64Error for text that is no Base64,
// std::length_error past kMaxCommunityToken.
std::string decode_ucid_from_post_protobuf(std::string_view params);

}  // namespace Pavona
