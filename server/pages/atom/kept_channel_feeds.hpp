#pragma once
// The entries of channels' platform feeds, kept per channel id for a window (the channel
// refresh interval, which the start-up sets), so that feed readers polling a channel's Atom
// feed within it are answered from them without asking the platform again; with them the
// document last written from them, for the one request target it was written for (a
// document depends on nothing else), to be sent again as it is. At most
// kKeptChannelFeedCount channels; the oldest go first.
#include "server/base/core/windowed_map.hpp"
#include "server/base/records/time.hpp"
#include "server/pages/atom/atom_document.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Pavona::Atom {

inline constexpr std::size_t kKeptChannelFeedCount = 512;

struct KeptChannelFeed {
  std::vector<VideoEntry> entries;
  std::string target;                           // of the request `document` was written for
  std::shared_ptr<const std::string> document;  // null until one is written
};

// A class rather than an alias of the map, so that the services can name it without this header.
class KeptChannelFeeds : public Core::WindowedMap<std::shared_ptr<KeptChannelFeed>, Time> {
 public:
  KeptChannelFeeds() : WindowedMap(kKeptChannelFeedCount) {}
};

}  // namespace Pavona::Atom
