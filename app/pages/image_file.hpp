#pragma once
// How the image cache keeps one image in a file of its own.
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Pages {

// The image's bytes with their media type.
struct CachedImage {
  std::string bytes;
  std::string mimeType;
};

// A disk file of the cache: a first line naming the format, the address, the media type, each
// on a line of its own, then the bytes. Decoding gives nothing for another format or another
// address (two addresses that share a file name never answer for each other).
std::string encodeImageFile(std::string_view url, const CachedImage& image);
std::optional<CachedImage> decodeImageFile(std::string_view text, std::string_view url);

}  // namespace Nimbrel::Pages
