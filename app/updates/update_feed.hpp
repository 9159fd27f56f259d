#pragma once
// The software-update feed: one small JSON document that names the latest version,
//
//   {"version": "1.4.0", "url": "https://…/nimbrel-1.4.0.tar.zst", "notes": "…"}
//
// signed as a whole with Ed25519. The feed is fetched from the address in the bundle's
// information file and its signature from the same address with ".sig" appended (the 64
// signature bytes in standard Base64); only a feed whose signature verifies against the
// bundle's public key is read at all. The application only tells the user about a newer
// version and where to get it; it installs nothing itself.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::UpdateFeed {

inline constexpr std::size_t kMaxFeedBytes = 64 * 1024;
inline constexpr std::size_t kMaxSignatureBytes = 1024;
inline constexpr std::size_t kMaxNotesBytes = 8 * 1024;
inline constexpr std::size_t kMaxVersionComponents = 8;

struct Item {
  std::string version;
  // An https address where the user can get the version.
  std::string downloadURL;
  std::string notes;
  bool operator==(const Item&) const = default;
};

// The feed's item: a JSON object (at most kMaxFeedBytes, nothing nested) with a valid
// version (1 to kMaxVersionComponents dot-separated runs of at most 9 digits), an https
// `url` without white space or control characters of at most 2048 bytes, and optional
// `notes` of at most kMaxNotesBytes; other members are ignored. Nothing otherwise.
std::optional<Item> parse(std::string_view bytes);

// Whether `version` is a valid version text as above.
bool isValidVersion(std::string_view version);
// Negative, zero or positive as `a` is older than, the same as or newer than `b` (missing
// components count as 0: "1.2" equals "1.2.0"). Both must be valid.
int compareVersions(std::string_view a, std::string_view b);

// Whether `signatureBase64` (64 bytes in standard Base64, surrounding white space allowed)
// is an Ed25519 signature of `message` by `publicKeyBase64` (32 bytes in standard Base64).
bool verifySignature(std::string_view message, std::string_view signatureBase64, std::string_view publicKeyBase64);

}  // namespace Nimbrel::UpdateFeed
