/*
 * Parses a Content-Range header strictly, so that a caller can compare the answered range with the
 * one it asked for.
 */
#include "app/video_cache/content_range.hpp"

#include <charconv>

namespace Nimbrel::VideoCacheDownloader {

namespace {
constexpr std::size_t kMaxContentRangeLength = 200;
}  // namespace

std::optional<ContentRange> contentRange(std::optional<std::string_view> header) {
  if (!header || header->size() > kMaxContentRangeLength || !header->starts_with("bytes ")) return std::nullopt;
  const std::string_view text = *header;
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The last dash before the slash splits the range. For "bytes 0-99/1000" the slash is at 10 and
  // the dash at 7, giving "0", "99" and "1000". The number itself starts at 6, after "bytes ".
  const std::size_t dash = text.substr(0, slash).rfind('-');
  if (dash == std::string_view::npos || dash < 6) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
    if (digits.empty()) return std::nullopt;
    // std::from_chars does not accept a leading "+", so one is removed here and a second one is
    // refused.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Trailing characters and values beyond 64 bits are refused, not cut short.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  const auto start = number(text.substr(6, dash - 6));
  const auto end = number(text.substr(dash + 1, slash - dash - 1));
  const auto total = number(text.substr(slash + 1));
  if (!start || !end || !total) return std::nullopt;
  if (*start < 0 || *end < *start || *end >= *total) return std::nullopt;
  return ContentRange{*start, *end, *total};
}

}  // namespace Nimbrel::VideoCacheDownloader
