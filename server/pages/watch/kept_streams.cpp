#include "server/pages/watch/kept_streams.hpp"

#include "server/content/videos/kept_order.hpp"
#include "server/content/videos/kept_per_video.hpp"

namespace Pavona::Frontend::WatchPage {

namespace {

Videos::KeptPerVideo<KeptStreams>& entries() {
  static Videos::KeptPerVideo<KeptStreams> kept(kKeptStreams);
  return kept;
}

}  // namespace

std::shared_ptr<KeptStreams> kept_streams_if_any(const std::shared_ptr<const Video>& video, std::string_view locale) {
  return entries().find(video, locale);
}

const std::vector<Videos::Captions::Metadata>& kept_captions(KeptStreams& kept, const Video& video) {
  if (!kept.captions) kept.captions = Videos::Captions::captions(video);
  return *kept.captions;
}

std::shared_ptr<KeptStreams> kept_streams(const std::shared_ptr<const Video>& video, std::string_view locale) {
  if (std::shared_ptr<KeptStreams> found = kept_streams_if_any(video, locale)) return found;
  auto streams = std::make_shared<KeptStreams>();
  streams->adaptive = Videos::adaptive_streams_of(*Videos::kept_adaptive_order(video));
  entries().keep(video, locale, streams);
  return streams;
}

}  // namespace Pavona::Frontend::WatchPage
