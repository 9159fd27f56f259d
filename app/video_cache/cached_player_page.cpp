/*
 * Builds the page as one string, passing the quality label and each caption's values through
 * escapeAttribute on their way into the markup. The addresses are relative, so the page has to lie
 * in the same folder as the video and the caption files.
 */
#include "app/video_cache/cached_player_page.hpp"

#include "app/translations/l10n.hpp"

namespace Nimbrel::CachedVideoPlayerDocument {

// Works character by character, so the "&" of a reference it has just written is not escaped
// again: "a<b & c" becomes "a&lt;b &amp; c". Single quotes stay as they are, so the result belongs
// inside double quotes.
std::string escapeAttribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html(std::int64_t qualityHeight, const std::vector<CachedVideoCaption>& captions) {
  // The label is made of a number and a fixed text: its translation cannot carry markup, but
  // it is escaped all the same, as every value the page holds.
  const std::string quality = L10n::t(std::to_string(qualityHeight) + "p（本地缓存）");
  std::string page;
  page += "<!doctype html>\n";
  page += R"(<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1">)";
  page += "\n";
  page +=
      "<style>html,body,#player,.vjs-tech{width:100%;height:100%;margin:0;background:#000;overflow:hidden}"
      ".vjs-tech{display:block;object-fit:contain}</style>\n";
  // This piece ends inside the open data-quality attribute, and the literal after the label begins
  // with the quote that closes it.
  page += R"(</head><body><div id="player" class="video-js"><video class="vjs-tech" data-quality=")";
  page += escapeAttribute(quality);
  page += R"(" autoplay playsinline preload="auto" src="video.mp4">)";
  bool first = true;
  for (const CachedVideoCaption& caption : captions) {
    // Line breaks go between tracks only; without captions the video element closes straight after
    // its opening tag.
    if (!first) page += "\n";
    first = false;
    page += R"(<track kind="subtitles" label=")" + escapeAttribute(caption.label) + R"(" srclang=")" +
            escapeAttribute(caption.languageCode) + R"(" src=")" + escapeAttribute(caption.fileName) + R"(">)";
  }
  page += R"(</video><div class="vjs-text-track-display"></div></div></body></html>)";
  return page;
}

}  // namespace Nimbrel::CachedVideoPlayerDocument
