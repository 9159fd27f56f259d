// libFuzzer target for what the offline cache reads from outside: the index of an entry folder
// ("manifest.json", first byte even) and the "Content-Range" header of a media host's partial
// answer (first byte odd). Any input is refused or read within the bounds; an index that reads
// writes back to the same entry, and a range that reads keeps its order and writes back to the
// same range.
#include "app/video_cache/content_range.hpp"
#include "app/video_cache/video_cache_entry.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace Nimbrel;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    try {
      const VideoCacheEntry entry = VideoCacheIndex::decode(input);
      check(entry.schemaVersion >= 1 && entry.schemaVersion <= 3);
      check(entry.qualityHeight >= 1 && entry.byteCount >= 1);
      check(VideoCacheIndex::decode(VideoCacheIndex::encode(entry)) == entry);
    } catch (const VideoCacheIndexError&) {
    }
  } else {
    if (const auto range = VideoCacheDownloader::contentRange(input)) {
      check(range->start >= 0 && range->start <= range->end && range->end < range->total);
      const std::string again = "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end) + "/" +
                                std::to_string(range->total);
      check(VideoCacheDownloader::contentRange(again) == range);
    }
  }
  return 0;
}
