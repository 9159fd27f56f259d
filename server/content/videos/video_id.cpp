/*
 * Checks the form of a video id: the length first, then the characters against explicit ASCII
 * ranges, whatever the locale.
 */
#include "server/content/videos/video_id.hpp"

#include <algorithm>

namespace Pavona::Videos {

bool is_video_id(std::string_view id) {
  return id.size() == kVideoIdLength && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

}  // namespace Pavona::Videos
