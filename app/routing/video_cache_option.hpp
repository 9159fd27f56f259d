#pragma once
// One quality the offline cache can store of a video: the picture stream (the whole stream of
// a muxed option) and, for a separate option, the sound stream, each at its local relay
// address with, where there is one, its direct address on the media hosts; the direct address
// is tried first.
#include "app/platform/url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel {

struct VideoMetadata;

struct VideoCacheOption {
  // The tallest height of a separate (video-only) option.
  static constexpr std::int64_t kMaxSeparateHeight = 1080;

  std::int64_t height = 0;
  Platform::Url videoURL;
  std::optional<Platform::Url> directVideoURL;
  std::optional<std::int64_t> videoByteCount;
  std::optional<Platform::Url> audioURL;
  std::optional<Platform::Url> directAudioURL;
  std::optional<std::int64_t> audioByteCount;

  // "<height>-<videoURL>-<audioURL>", with "muxed" in place of a missing sound address.
  std::string id() const;

  // The addresses to try in order: the direct one first when there is one that differs from
  // the fallback, then the fallback.
  static std::vector<Platform::Url> orderedSources(const std::optional<Platform::Url>& direct,
                                                   const Platform::Url& fallback);

  // The options of `metadata`, tallest first, one per height:
  // - muxed: an MP4 stream of `formatStreams` per height (the higher bitrate, the first on a
  //   tie) with a local relay address;
  // - separate: for heights no muxed stream has, up to 1080 lines, an H.264 MP4 video-only
  //   stream of `adaptiveFormats` chosen the same way, with the AAC sound stream of the highest
  //   bitrate; none without such a sound stream.
  static std::vector<VideoCacheOption> optionsFor(const VideoMetadata& metadata);

  bool operator==(const VideoCacheOption& other) const;
};

}  // namespace Nimbrel
