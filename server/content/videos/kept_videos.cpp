/*
 * Serves derived parts of a video from shelves, one for each part type, making a part when its
 * shelf has none. Both public getters go through get; their _if_any forms turn a failure into
 * null.
 */
#include "server/content/videos/kept_videos.hpp"

#include "server/content/videos/storyboards.hpp"
#include "server/content/videos/video_streams.hpp"

#include <exception>

namespace Pavona::Videos {

namespace {

// The kept levels of a video for one public address.
struct KeptStoryboards {
  // A type of its own gives the levels their own shelf.
  std::vector<Storyboard> levels;
};

}  // namespace

std::shared_ptr<const StreamOrder> KeptVideos::adaptive_order(const std::shared_ptr<const Video>& video) {
  return get<StreamOrder>(video, {},
                          [&video] { return std::make_shared<StreamOrder>(adaptive_fmts_in_place(*video)); });
}

std::shared_ptr<const StreamOrder> KeptVideos::adaptive_order_if_any(const std::shared_ptr<const Video>& video) {
  try {
    return adaptive_order(video);
  } catch (const std::exception&) {
    // Nothing was kept, so the next call tries again.
    return nullptr;
  }
}

std::shared_ptr<const std::vector<Storyboard>> KeptVideos::storyboards(const std::shared_ptr<const Video>& video,
                                                                       std::string_view public_base) {
  const std::shared_ptr<KeptStoryboards> kept = get<KeptStoryboards>(video, public_base, [&] {
    return std::make_shared<KeptStoryboards>(KeptStoryboards{Videos::storyboards(*video, public_base)});
  });
  // Shares ownership of the kept part while pointing at the levels inside it, so nothing is
  // copied.
  return {kept, &kept->levels};
}

std::shared_ptr<const std::vector<Storyboard>> KeptVideos::storyboards_if_any(const std::shared_ptr<const Video>& video,
                                                                              std::string_view public_base) {
  try {
    return storyboards(video, public_base);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A new kind can move the shelves in memory, so the reference must be used at once; get asks again
// after make().
KeptPerVideo<void>& KeptVideos::shelf(const void* kind) {
  for (Shelf& shelf : shelves_)
    if (shelf.kind == kind) return shelf.parts;
  return shelves_.emplace_back(Shelf{kind, KeptPerVideo<void>(bound_)}).parts;
}

}  // namespace Pavona::Videos
