#pragma once
// The badges of a video as a flag set, set by the platform's badge labels.
#include <cstdint>

namespace Pavona {

enum class VideoBadges : std::int32_t {
  None = 0,
  LiveNow = 1,          // "LIVE"
  Premium = 2,          // "Premium"
  ThreeD = 4,           // "3D"
  FourK = 8,            // "4K"
  New = 16,             // "New"
  EightK = 32,          // "8K"
  VR180 = 64,           // "VR180"
  VR360 = 128,          // "360°"
  ClosedCaptions = 256  // "CC"
};

constexpr VideoBadges operator|(VideoBadges a, VideoBadges b) {
  return static_cast<VideoBadges>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}

constexpr VideoBadges& operator|=(VideoBadges& a, VideoBadges b) { return a = a | b; }

// Whether every flag of `flags` is set in `badges`.
constexpr bool has_badges(VideoBadges badges, VideoBadges flags) {
  return (static_cast<std::int32_t>(badges) & static_cast<std::int32_t>(flags)) == static_cast<std::int32_t>(flags);
}

}  // namespace Pavona
