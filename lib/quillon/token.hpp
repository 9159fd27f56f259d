#pragma once
// Tokens and params texts as they travel in URLs and request bodies: a tagged map's protobuf
// bytes in URL-safe Base64 with "=" padding, form-encoded so the padding reads "%3D".
#include "lib/quillon/any.hpp"

#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

namespace Quillon {

// Encodes a tagged map (see Any::from_json, whose errors it throws) into the token form.
std::string encode_token(const boost::json::value& tagged_map);

// Reads a token: form decoding, Base64 of either alphabet with or without padding, then
// Any::from_io ignoring errors, so a damaged token gives the fields before the damage.
// Base64Error when the text is no Base64.
Any decode_token(std::string_view token);

}  // namespace Quillon
