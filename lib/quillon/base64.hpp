#pragma once
// Base64 as tokens use it: written with the URL-safe alphabet ("-" and "_"), read in either
// alphabet.
#include <string>
#include <string_view>

namespace Quillon {

// URL-safe Base64 with "=" padding to a multiple of 4 characters.
std::string base64_url_encode(std::string_view bytes);

// URL-safe Base64 without "=" padding.
std::string base64_url_encode_unpadded(std::string_view bytes);

// Decodes Base64 of the standard or the URL-safe alphabet (mixed is accepted). Line breaks
// are skipped and trailing "=" are optional; unused low bits of the last character are
// ignored. Base64Error for any other character, "=" before the end, or a length that leaves
// a single character over.
std::string base64_decode(std::string_view text);

}  // namespace Quillon
