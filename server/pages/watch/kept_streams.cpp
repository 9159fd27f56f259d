#include "server/pages/watch/kept_streams.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace Pavona::Frontend::WatchPage {

namespace {

struct Entry {
  // The address tells entries apart; the weak pointer that the video is still the one the
  // entry was made for, not another one made at a freed video's address.
  const Video* address;
  std::weak_ptr<const Video> video;
  std::string locale;
  std::shared_ptr<KeptStreams> streams;
};

// Oldest first.
std::vector<Entry>& entries() {
  static std::vector<Entry> kept;
  return kept;
}

}  // namespace

std::shared_ptr<KeptStreams> kept_streams(const std::shared_ptr<const Video>& video, std::string_view locale) {
  std::vector<Entry>& kept = entries();
  for (const Entry& entry : kept)
    if (entry.address == video.get() && entry.locale == locale && !entry.video.expired()) return entry.streams;

  auto streams = std::make_shared<KeptStreams>(KeptStreams{Videos::adaptive_streams_in_place(*video), std::nullopt});
  std::erase_if(kept, [](const Entry& entry) { return entry.video.expired(); });
  if (kept.size() >= kKeptStreams) kept.erase(kept.begin());
  kept.push_back(Entry{video.get(), video, std::string(locale), streams});
  return streams;
}

}  // namespace Pavona::Frontend::WatchPage
