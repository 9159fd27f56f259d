#pragma once
// The player page of a cached video, "player.html" of its entry folder: a page without any
// script that holds one video element on "video.mp4" and one track element per caption, marked
// up like the local server's embed player so that the player script the detail page injects
// finds the same elements. The quality label is translated in the interface language of the
// moment the page is written.
#include "app/video_cache/video_cache_entry.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::CachedVideoPlayerDocument {

std::string html(std::int64_t qualityHeight, const std::vector<CachedVideoCaption>& captions);

// "&", the double quote, "<" and ">" as character references, in that order; nothing else.
std::string escapeAttribute(std::string_view value);

}  // namespace Nimbrel::CachedVideoPlayerDocument
