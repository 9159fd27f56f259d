#pragma once
// One channel of a list.
#include <cstdint>
#include <optional>
#include <string>

namespace Pavona {

struct SearchChannel {
  std::string author;            // else the caller's fallback name
  std::string ucid;              // else the caller's fallback id
  std::string author_thumbnail;  // the first avatar, in the platform's form
  std::int32_t subscriber_count = 0;
  std::int32_t video_count = 0;
  // Present only when the platform's subscriber-count text is a handle ("@name").
  std::optional<std::string> channel_handle;
  std::string description_html;  // "" when none
  bool auto_generated = false;   // the renderer has no video-count text at all
  bool author_verified = false;
};

}  // namespace Pavona
