#pragma once
// A request's identity: 16 bytes, written as the 36-character canonical text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Orvel::Bridge {

class UUID {
 public:
  // Reads exactly 8-4-4-4-12 hexadecimal digits separated by hyphens, in either letter case;
  // anything else (braces, missing or extra hyphens, other lengths) is nullopt.
  static std::optional<UUID> parse(std::string_view text);

  // The canonical text in upper-case letters, e.g. "0F8FAD5B-D9CB-469F-A165-70867728950E".
  // It is the request's file name in the hand-off folders.
  std::string uuidString() const;

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  bool operator==(const UUID&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace Orvel::Bridge
