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

std::shared_ptr<KeptStreams> kept_streams_if_any(const std::shared_ptr<const Video>& video, std::string_view locale) {
  for (const Entry& entry : entries())
    if (entry.address == video.get() && entry.locale == locale && !entry.video.expired()) return entry.streams;
  return nullptr;
}

std::shared_ptr<KeptStreams> kept_streams(const std::shared_ptr<const Video>& video, std::string_view locale) {
  if (std::shared_ptr<KeptStreams> found = kept_streams_if_any(video, locale)) return found;
  std::vector<Entry>& kept = entries();

  auto streams =
      std::make_shared<KeptStreams>(KeptStreams{Videos::adaptive_streams_in_place(*video), std::nullopt, std::nullopt});
  std::erase_if(kept, [](const Entry& entry) { return entry.video.expired(); });
  if (kept.size() >= kKeptStreams) kept.erase(kept.begin());
  kept.push_back(Entry{video.get(), video, std::string(locale), streams});
  return streams;
}

}  // namespace Pavona::Frontend::WatchPage
