/*
 * Accepts a video id by its length and then byte by byte, so non-ASCII text is refused.
 */
#include "server/videos/video_id.hpp"

#include <algorithm>

namespace Pavona::Media {

bool is_video_id(std::string_view id) {
  return id.size() == 11 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
         });
}

}  // namespace Pavona::Media
