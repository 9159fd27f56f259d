#pragma once
// The "Content-Range" header of a partial answer.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Nimbrel::VideoCacheDownloader {

struct ContentRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t total = 0;
  bool operator==(const ContentRange&) const = default;
};

// "bytes <start>-<end>/<total>" with start ≤ end < total, each a signed decimal number with an
// optional sign; nothing for anything else ("*" as the total included). Texts longer than 200
// bytes are refused unread.
std::optional<ContentRange> contentRange(std::optional<std::string_view> header);

}  // namespace Nimbrel::VideoCacheDownloader
