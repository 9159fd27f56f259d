// libFuzzer target for what the native pages read from outside: the local server's search,
// channel and channel-videos answers, a stored channel page, an image cache file and the
// addresses that may be native pages. Any input must be refused or read without a crash within
// the bounds; a record that reads must read the same when written back, and a route's
// identity must be stable.
#include "app/api/video_api.hpp"
#include "app/pages/channel_page.hpp"
#include "app/pages/image_file.hpp"
#include "app/pages/native_page_route.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Nimbrel;

namespace {

constexpr Platform::JsonLimits kAnswerLimits{8 << 20, 64};

void check(bool holds) {
  if (!holds) std::abort();
}

void readAnswers(std::string_view input) {
  try {
    for (const auto& result : VideoAPI::decodeRecord<std::vector<Pages::NativeSearchResult>>(input, kAnswerLimits))
      check(result.id().starts_with(result.type + ":"));
  } catch (const VideoAPI::DecodingError&) {
  }
  try {
    const auto channel = VideoAPI::decodeRecord<Library::NativeChannel>(input, kAnswerLimits);
    check(VideoAPI::decodeRecord<Library::NativeChannel>(boost::json::serialize(channel.toJson()), kAnswerLimits) ==
          channel);
  } catch (const VideoAPI::DecodingError&) {
  }
  try {
    const auto page = VideoAPI::decodeRecord<Pages::ChannelVideoPage>(input, kAnswerLimits);
    const auto merged = Pages::CachedChannelPage::merge(page.videos, page.videos, true);
    check(merged.size() <= page.videos.size());
  } catch (const VideoAPI::DecodingError&) {
  }
  try {
    const auto stored = Pages::CachedChannelPage::fromJson(Platform::decodeJson(input, kAnswerLimits));
    check(Pages::CachedChannelPage::fromJson(stored.toJson()) == stored);
  } catch (const VideoAPI::DecodingError&) {
  } catch (const Platform::JsonDecodeError&) {
  }
}

void readFilesAndLinks(std::string_view input) {
  const std::size_t cut = input.find('\n');
  const std::string_view url = input.substr(0, cut);
  if (const auto image = Pages::decodeImageFile(input, url)) {
    const auto again = Pages::decodeImageFile(Pages::encodeImageFile(url, *image), url);
    check(again && again->bytes == image->bytes && again->mimeType == image->mimeType);
  }
  if (const auto route = Pages::NativePageRoute::from(input)) {
    const auto again = Pages::NativePageRoute::from(input);
    check(again && again->id() == route->id());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  readAnswers(input);
  readFilesAndLinks(input);
  return 0;
}
