// libFuzzer target for what the application reads from outside into its video vocabulary:
// answers of the local server's JSON API (a video, a page of comments), the watch history and
// watch time values stored in the user defaults, and links typed, pasted or handed over. Any
// input must be refused or read without a crash within the bounds; what reads must give the
// same record when written back and read again, and every address made must parse.
#include "app/api/video_api.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/routing/url_routing.hpp"
#include "app/routing/video_cache_option.hpp"
#include "app/routing/video_comments.hpp"
#include "app/routing/video_metadata.hpp"
#include "app/routing/video_stream_proxy.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/routing/watch_time_record.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Nimbrel;

namespace {

constexpr Platform::JsonLimits kAnswerLimits{8 << 20, 64};
constexpr Platform::JsonLimits kStoredLimits{Platform::UserDefaults::kMaxFileBytes, 32};

void check(bool holds) {
  if (!holds) std::abort();
}

void readAnswers(std::string_view input) {
  try {
    const VideoMetadata video = VideoAPI::decodeRecord<VideoMetadata>(input, kAnswerLimits);
    for (const VideoFormat& format : video.formatStreams) {
      (void)format.height();
      if (const auto direct = VideoStreamProxy::upstreamURL(format))
        check(VideoStreamProxy::isAllowedGoogleVideoURL(direct->string()));
    }
    if (const auto direct = video.pictureInPictureURL())
      check(VideoStreamProxy::isAllowedGoogleVideoURL(direct->string()));
    for (const VideoCacheOption& option : video.cacheOptions())
      check(!VideoCacheOption::orderedSources(option.directVideoURL, option.videoURL).empty());
  } catch (const VideoAPI::DecodingError&) {
  }
  try {
    (void)VideoAPI::decodeRecord<VideoComments>(input, kAnswerLimits);
  } catch (const VideoAPI::DecodingError&) {
  }
}

void readStoredValues(std::string_view input) {
  boost::json::value stored;
  try {
    stored = Platform::decodeJson(input, kStoredLimits);
  } catch (const Platform::JsonDecodeError&) {
    return;
  }
  try {
    const std::vector<WatchEntry> entries = decodeWatchEntries(stored);
    check(decodeWatchEntries(encodeWatchEntries(entries)) == entries);
  } catch (const VideoAPI::DecodingError&) {
  }
  try {
    const std::vector<WatchTimeRecord> records = decodeCheckedWatchTime(stored);
    check(decodeCheckedWatchTime(encodeWatchTime(records)) == records);
  } catch (const VideoAPI::DecodingError&) {
  }
}

void readLinks(std::string_view input) {
  static const Platform::Url base = *Platform::Url::parse("http://127.0.0.1:38473");
  for (const auto& url : {URLRouting::destination(input, base), URLRouting::youtubeDestination(input, base),
                          URLRouting::appDestination(input, base)}) {
    if (url) check(Platform::Url::parse(url->string()).has_value());
  }
  (void)URLRouting::isBulkInsertion(input.substr(0, input.size() / 2), input.substr(input.size() / 2));
  if (const auto parts = Platform::UrlComponents::parse(input)) {
    const auto again = Platform::UrlComponents::parse(parts->string());
    check(again && again->string() == parts->string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  readAnswers(input);
  readStoredValues(input);
  readLinks(input);
  return 0;
}
