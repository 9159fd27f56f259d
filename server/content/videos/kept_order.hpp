#pragma once
// The order of a video's adaptive streams (adaptive_fmts_in_place) and its storyboard levels,
// the same for every page and answer written from one video held in memory: kept for the most
// recent videos while the video lives, so that they are not made again for each request. Loop
// thread only.
#include "server/base/records/video.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace Pavona::Videos {

using StreamOrder = std::vector<const boost::json::value*>;

// How many videos' orders are kept at most.
inline constexpr std::size_t kKeptOrders = 64;

// The kept order of `video`'s adaptive streams, ordered now when none is kept (raising the
// ordering's errors, keeping nothing then). The streams are where `video` holds them.
std::shared_ptr<const StreamOrder> kept_adaptive_order(const std::shared_ptr<const Video>& video);

struct Storyboard;
// The kept storyboard levels of `video` with the public address `public_base`
// (Videos::storyboards), read now when none are kept (raising its errors, keeping nothing then).
std::shared_ptr<const std::vector<Storyboard>> kept_storyboards(const std::shared_ptr<const Video>& video,
                                                                std::string_view public_base);

}  // namespace Pavona::Videos
