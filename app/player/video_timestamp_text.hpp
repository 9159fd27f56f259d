#pragma once
// Times written in descriptions and comments ("4:05", "1:02:03") as links that seek the
// detail page's player. A link is "nimbrel-seek://seek?t=<seconds>"; it exists only inside the
// running application. Offsets are byte offsets into the UTF-8 text, the unit of Pango's
// attributes and markup.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::VideoTimestampText {

inline constexpr std::string_view kScheme = "nimbrel-seek";

struct Match {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::int64_t seconds = 0;
  bool operator==(const Match&) const = default;
};

// The times of `text` in text order. A bound above 0 drops every time after it (a dropped time
// is not tried again as a shorter one); no bound, 0 or a negative bound keeps every time. A
// text without ':' never runs the pattern.
std::vector<Match> matches(std::string_view text, std::optional<std::int64_t> maxDurationSeconds);

// "nimbrel-seek://seek?t=<seconds>".
std::string seekLink(std::int64_t seconds);

// `text` as Pango markup: every character shown literally, every accepted time a link.
std::string markup(std::string_view text, std::optional<std::int64_t> maxDurationSeconds);

// The seconds of a seek link: the scheme exactly "nimbrel-seek", the first query item named
// "t" a decimal integer (sign allowed) that is not negative. Host and path are not examined.
std::optional<std::int64_t> seekSeconds(std::string_view url);

// `text` with the characters that Pango markup reads escaped, "\r\n" and a lone "\r" made
// "\n", and the other control characters (but line breaks and tabs) replaced, so that it shows
// exactly as written.
std::string escapeMarkup(std::string_view text);

// Whether the shared pattern has been compiled in this process.
bool patternCompiled();

}  // namespace Nimbrel::VideoTimestampText
