#pragma once
// The video the load programs of bench/videos serve: the playable recorded video with the
// largest next-page answer.
#include "tests/server/content/videos/recorded_videos.hpp"

#include <boost/json/serialize.hpp>

#include <stdexcept>
#include <string>

namespace VideosBench {

inline std::string largest_video() {
  std::string chosen;
  std::size_t largest = 0;
  for (const VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
    if (!video.player || !video.next || !video.player->contains("streamingData")) continue;
    const std::size_t size = boost::json::serialize(*video.next).size();
    if (size > largest) {
      largest = size;
      chosen = video.video_id;
    }
  }
  if (chosen.empty()) throw std::runtime_error("the recordings hold no playable video");
  return chosen;
}

}  // namespace VideosBench
