/*
 * Makes each result on the first request for a video and finds it again on later ones. Each
 * function has a cache of its own, so orders and storyboard levels do not push each other out.
 */
#include "server/content/videos/kept_order.hpp"

#include "server/content/videos/kept_per_video.hpp"
#include "server/content/videos/storyboards.hpp"
#include "server/content/videos/video_streams.hpp"

namespace Pavona::Videos {

std::shared_ptr<const StreamOrder> kept_adaptive_order(const std::shared_ptr<const Video>& video) {
  static KeptPerVideo<const StreamOrder> kept(kKeptOrders);
  if (std::shared_ptr<const StreamOrder> found = kept.find(video)) return found;
  // Made before keep is called, so an error leaves the cache unchanged.
  auto order = std::make_shared<const StreamOrder>(adaptive_fmts_in_place(*video));
  kept.keep(video, {}, order);
  return order;
}

std::shared_ptr<const std::vector<Storyboard>> kept_storyboards(const std::shared_ptr<const Video>& video,
                                                                std::string_view public_base) {
  static KeptPerVideo<const std::vector<Storyboard>> kept(kKeptOrders);
  if (std::shared_ptr<const std::vector<Storyboard>> found = kept.find(video, public_base)) return found;
  auto levels = std::make_shared<const std::vector<Storyboard>>(storyboards(*video, public_base));
  // The address is part of the key because the levels are read with it.
  kept.keep(video, public_base, levels);
  return levels;
}

}  // namespace Pavona::Videos
