#pragma once
// The media relay's rules for what the player page may ask it to fetch: the local stream
// address turned back into the direct address on the platform's media hosts, the media hosts
// themselves, byte ranges, and the region of a geo-restricted stream. Every rule is bounded
// by the length of its input.
#include "app/platform/url.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::MediaRelayRules {

inline constexpr std::size_t kMaxIdentifierLength = 80;
inline constexpr std::size_t kMaxTargetLength = 16384;
inline constexpr std::uint64_t kMaxRangeBytes = 67108864;  // 64 MiB
inline constexpr std::size_t kMaxTransfers = 8;

// The direct address of a local stream address ("/videoplayback?..." or
// "/companion/videoplayback?..." with the media host in its one "host" item): https on that
// host, path "/videoplayback", the other query items as received and in order. Nothing for an
// absolute address, another path, no query, no or several "host" items, or a host that
// `allows` refuses.
std::optional<Platform::Url> upstream(std::string_view target);

// An https address on port 443 of a host under the media domain (not the bare domain), with
// the path "/videoplayback", no user and no fragment.
bool allows(const Platform::Url& url);
bool allows(std::string_view url);

// The byte count of "bytes=<first>-<last>" (inclusive, last not below first, at most 64 MiB);
// nothing for any other text.
std::optional<std::uint64_t> rangeLength(std::string_view range);

// The region of the address's first "gcr" item: trimmed, 2 to 8 ASCII letters, digits or "-",
// upper-cased; nothing otherwise.
std::optional<std::string> geoRestrictionRegion(const Platform::Url& url);

// A message of the page on the "tessaryMedia" channel.
struct MediaMessage {
  static constexpr std::size_t kMaxBytes = 32 * 1024;

  std::string document;
  std::string id;
  std::optional<std::string> action;
  std::optional<std::string> target;
  std::optional<std::string> range;

  // The JSON text of an object whose values are all strings with "document" and "id" of at
  // most 80 characters; nothing otherwise (such a message is dropped without an answer).
  static std::optional<MediaMessage> parse(std::string_view json);
};

}  // namespace Nimbrel::MediaRelayRules
