#pragma once
// The video object of /api/v1/videos/:id written with what is kept of the video between its
// answers (Videos::KeptVideos), so that the parts that stay the same are not made again.
#include "server/base/records/video.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace Pavona::Videos {
class KeptVideos;
}

namespace Pavona::JSONify::APIv1 {

// The compact video object (APIv1::video) of `video`, taking from `kept` and keeping there the
// order of its adaptive streams, its storyboard levels for `public_base`, and the stream lists
// and the answer but for its times for `proxy` and `public_base`. What cannot be made of the
// document is left to the writer, which raises where it reaches it (APIv1::video's errors).
std::string kept_video(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video, std::string_view locale,
                       bool proxy, std::string_view public_base);

}  // namespace Pavona::JSONify::APIv1
