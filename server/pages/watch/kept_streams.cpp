/*
 * Assembles the stream lists for the watch and embed pages, reusing what an entry per video and
 * locale already holds. Both public functions go through one shared routine and differ only in the
 * entry's field they fill and the way they rewrite addresses. The lists handed out are pointers,
 * so the result carries the entry along with them.
 */
#include "server/pages/watch/kept_streams.hpp"

#include "server/content/videos/kept_videos.hpp"
#include "server/content/videos/proxy_video_url.hpp"

#include <utility>

namespace Pavona::Frontend::WatchPage {

namespace {

namespace json = boost::json;

// Where an entry holds the muxed streams as one of the pages relays them.
using RelayedOf = std::optional<std::vector<json::object>> KeptStreams::*;

// The watch page's relaying: a stream the platform gave no address for keeps its empty one.
void relay_for_watch(std::vector<json::object>& streams) {
  for (json::object& stream : streams) {
    // A missing, non-string or empty address is skipped, so such a stream passes through
    // unchanged.
    if (const json::value* url = stream.if_contains("url"); url && url->is_string() && !url->get_string().empty())
      stream["url"] = HttpServer::Utils::proxy_video_url(url->get_string());
  }
}

// The embed page's relaying, which raises for a stream without an address.
void relay_for_embed(std::vector<json::object>& streams) {
  // Both `at` and `as_string` throw, for a missing and a non-string address; an empty string still
  // goes to the proxy function.
  for (json::object& stream : streams) stream["url"] = HttpServer::Utils::proxy_video_url(stream.at("url").as_string());
}

PageStreams page_streams(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video, std::string_view locale,
                         bool local, RelayedOf relayed_of, void (*relay)(std::vector<json::object>&)) {
  PageStreams streams;
  streams.kept = kept.find<KeptStreams>(video, locale);
  // An entry may exist without this page's list, for example when only the other page has filled
  // its own, so both are checked.
  if (local && !(streams.kept && (*streams.kept).*relayed_of)) {
    std::vector<json::object> relayed = Videos::fmt_stream(*video);
    relay(relayed);
    // Reached only once relaying has succeeded: a throw above leaves the entry's field empty, and
    // the next request tries again.
    streams.kept = kept_streams(kept, video, locale);
    (*streams.kept).*relayed_of = std::move(relayed);
  }
  // These pointers lead into the video, which the result does not hold, so the caller must keep it
  // alive while using them.
  if (!local) streams.progressive = Videos::fmt_stream_objects(*video);
  if (!streams.kept) streams.kept = kept_streams(kept, video, locale);
  if (local) {
    const std::vector<json::object>& relayed = *((*streams.kept).*relayed_of);
    streams.progressive.reserve(relayed.size());
    // Points into the entry's vector, which `streams.kept` keeps alive; replacing or resizing that
    // vector would leave the pointers dangling.
    for (const json::object& stream : relayed) streams.progressive.push_back(&stream);
  }
  streams.adaptive = streams.kept->adaptive;
  return streams;
}

}  // namespace

const std::vector<Videos::Captions::Metadata>& kept_captions(KeptStreams& kept, const Video& video) {
  if (!kept.captions) kept.captions = Videos::Captions::captions(video);
  return *kept.captions;
}

std::shared_ptr<KeptStreams> kept_streams(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video,
                                          std::string_view locale) {
  // The builder captures the parameters by reference, so it must run before this call returns.
  return kept.get<KeptStreams>(video, locale, [&kept, &video] {
    auto streams = std::make_shared<KeptStreams>();
    streams->adaptive = Videos::adaptive_streams_of(*kept.adaptive_order(video));
    return streams;
  });
}

PageStreams watch_streams(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video, std::string_view locale,
                          bool local) {
  return page_streams(kept, video, locale, local, &KeptStreams::watch_relayed_progressive, relay_for_watch);
}

PageStreams embed_streams(Videos::KeptVideos& kept, const std::shared_ptr<const Video>& video, std::string_view locale,
                          bool local) {
  return page_streams(kept, video, locale, local, &KeptStreams::relayed_progressive, relay_for_embed);
}

}  // namespace Pavona::Frontend::WatchPage
