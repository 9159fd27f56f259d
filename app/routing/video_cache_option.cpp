/*
 * Lists the heights at which a video can be saved, highest first, from its metadata. Muxed MP4
 * streams are gathered first; separate video tracks then fill in the missing heights, all paired
 * with one best audio track. Each option carries the local proxy address of its media and, where
 * there is one, the upstream address, and orderedSources puts such a pair in the order to try.
 */
#include "app/routing/video_cache_option.hpp"

#include "app/platform/ascii.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/routing/video_stream_proxy.hpp"

#include <algorithm>
#include <map>

namespace Nimbrel {

namespace {

std::string lower(const std::optional<std::string>& text) { return Platform::asciiLowercased(text.value_or("")); }

// A format without a bitrate counts as 0 and so loses to one with a positive bitrate.
std::int64_t bitrateOf(const VideoFormat& format) { return format.bitrate.value_or(0); }

// Keeps per height the format of the higher bitrate, the first seen on a tie.
void keepBest(std::map<std::int64_t, const VideoFormat*>& table, std::int64_t height, const VideoFormat& format) {
  const auto found = table.find(height);
  // The table holds pointers into the metadata's own lists, so those must stay unchanged while it
  // is in use.
  if (found == table.end() || bitrateOf(*found->second) < bitrateOf(format)) table[height] = &format;
}

bool sameUrl(const std::optional<Platform::Url>& a, const std::optional<Platform::Url>& b) {
  // Once both sides agree on having a value, an empty `a` means both are empty.
  return a.has_value() == b.has_value() && (!a || a->string() == b->string());
}

}  // namespace

std::string VideoCacheOption::id() const {
  // Direct addresses and byte counts are left out, so two options can share an id and still
  // compare unequal.
  return std::to_string(height) + "-" + videoURL.string() + "-" + (audioURL ? audioURL->string() : "muxed");
}

std::vector<Platform::Url> VideoCacheOption::orderedSources(const std::optional<Platform::Url>& direct,
                                                            const Platform::Url& fallback) {
  // The list is never empty, and an address equal to the fallback is not tried twice.
  if (!direct || direct->string() == fallback.string()) return {fallback};
  return {*direct, fallback};
}

bool VideoCacheOption::operator==(const VideoCacheOption& other) const {
  return height == other.height && videoURL.string() == other.videoURL.string() &&
         sameUrl(directVideoURL, other.directVideoURL) && videoByteCount == other.videoByteCount &&
         sameUrl(audioURL, other.audioURL) && sameUrl(directAudioURL, other.directAudioURL) &&
         audioByteCount == other.audioByteCount;
}

std::vector<VideoCacheOption> VideoCacheOption::optionsFor(const VideoMetadata& metadata) {
  std::map<std::int64_t, const VideoFormat*> muxed;
  for (const VideoFormat& format : metadata.formatStreams) {
    const std::int64_t height = format.height().value_or(0);
    // A missing height was read as 0 and drops out here. The localURL test is what allows the loop
    // below to dereference its result unchecked.
    if (!format.isMp4() || height < 1 || !VideoStreamProxy::localURL(format)) continue;
    keepBest(muxed, height, format);
  }
  std::vector<VideoCacheOption> options;
  for (const auto& [height, format] : muxed) {
    VideoCacheOption option;
    option.height = height;
    option.videoURL = *VideoStreamProxy::localURL(*format);
    option.directVideoURL = VideoStreamProxy::upstreamURL(*format);
    option.videoByteCount = format->contentLength;
    options.push_back(std::move(option));
  }

  // Picks the MP4 audio track with "mp4a" in its type and the highest bitrate, the first on a tie.
  // The container or the type may mark it as MP4 audio, but the type must be present for the codec
  // test.
  const VideoFormat* sound = nullptr;
  for (const VideoFormat& format : metadata.adaptiveFormats) {
    if (!format.type) continue;
    const std::string type = lower(format.type);
    if (lower(format.container) != "m4a" && !type.starts_with("audio/mp4")) continue;
    if (type.find("mp4a") == std::string::npos || !VideoStreamProxy::localURL(format)) continue;
    if (!sound || bitrateOf(format) > bitrateOf(*sound)) sound = &format;
  }
  // Without a sound track the separate videos would be silent, so none are offered.
  if (sound) {
    std::map<std::int64_t, const VideoFormat*> separate;
    for (const VideoFormat& format : metadata.adaptiveFormats) {
      const std::optional<std::int64_t> height = format.height();
      if (!height || !format.isMp4() || !format.type) continue;
      const std::string type = lower(format.type);
      if (!type.starts_with("video/mp4") || type.find("avc1") == std::string::npos) continue;
      // A muxed stream wins its height outright: with a muxed 360, a separate 360 is skipped
      // whatever its bitrate.
      if (*height < 1 || *height > kMaxSeparateHeight || muxed.contains(*height)) continue;
      if (!VideoStreamProxy::localURL(format)) continue;
      keepBest(separate, *height, format);
    }
    for (const auto& [height, format] : separate) {
      VideoCacheOption option;
      option.height = height;
      option.videoURL = *VideoStreamProxy::localURL(*format);
      option.directVideoURL = VideoStreamProxy::upstreamURL(*format);
      option.videoByteCount = format->contentLength;
      option.audioURL = VideoStreamProxy::localURL(*sound);
      option.directAudioURL = VideoStreamProxy::upstreamURL(*sound);
      option.audioByteCount = sound->contentLength;
      options.push_back(std::move(option));
    }
  }
  // Both maps run from low to high and share no height, so this merges two rising runs into one
  // falling list: muxed 360 and 720, then separate 480, become 720, 480, 360.
  std::stable_sort(options.begin(), options.end(),
                   [](const VideoCacheOption& a, const VideoCacheOption& b) { return a.height > b.height; });
  return options;
}

}  // namespace Nimbrel
