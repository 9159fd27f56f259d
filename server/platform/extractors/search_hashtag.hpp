#pragma once
// One hashtag tile of a list.
#include <cstdint>
#include <string>

namespace Pavona {

struct SearchHashtag {
  std::string title;  // the hashtag as the tile shows it
  std::string url;    // the platform path of the hashtag page
  std::int64_t video_count = 0;
  std::int64_t channel_count = 0;
};

}  // namespace Pavona
