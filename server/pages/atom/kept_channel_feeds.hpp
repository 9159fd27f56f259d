#pragma once
// The entries of channels' platform feeds, kept per channel id for a window (the channel
// refresh interval, which the start-up sets), so that feed readers polling a channel's Atom
// feed within it are answered from them without asking the platform again. At most
// kKeptChannelFeedCount channels; the oldest go first.
#include "server/base/core/windowed_map.hpp"
#include "server/base/records/time.hpp"
#include "server/pages/atom/atom_document.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace Pavona::Atom {

inline constexpr std::size_t kKeptChannelFeedCount = 1024;

// A class rather than an alias of the map, so that the services can name it without this header.
class KeptChannelFeeds : public Core::WindowedMap<std::shared_ptr<const std::vector<VideoEntry>>, Time> {
 public:
  KeptChannelFeeds() : WindowedMap(kKeptChannelFeedCount) {}
};

}  // namespace Pavona::Atom
