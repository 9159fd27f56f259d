/*
 * Packs an image with its address and media type into one string and unpacks it, giving nothing
 * when the format line or address differs.
 */
#include "app/pages/image_file.hpp"

namespace Nimbrel::Pages {

namespace {

constexpr std::string_view kFileMagic = "NIMBREL-IMAGE 1\n";

}  // namespace

std::string encodeImageFile(std::string_view url, const CachedImage& image) {
  std::string text(kFileMagic);
  text.append(url).append("\n").append(image.mimeType).append("\n").append(image.bytes);
  return text;
}

std::optional<CachedImage> decodeImageFile(std::string_view text, std::string_view url) {
  if (!text.starts_with(kFileMagic)) return std::nullopt;
  const std::size_t urlEnd = text.find('\n', kFileMagic.size());
  if (urlEnd == std::string::npos || text.substr(kFileMagic.size(), urlEnd - kFileMagic.size()) != url)
    return std::nullopt;
  const std::size_t typeEnd = text.find('\n', urlEnd + 1);
  if (typeEnd == std::string::npos) return std::nullopt;
  // Just the line breaks ending the header are searched for, so the image bytes may contain more
  // of them unharmed.
  return CachedImage{std::string(text.substr(typeEnd + 1)), std::string(text.substr(urlEnd + 1, typeEnd - urlEnd - 1))};
}

}  // namespace Nimbrel::Pages
