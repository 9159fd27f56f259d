#pragma once
#include <cstddef>
#include <string_view>

namespace Pavona::Videos {

// The length of a video id.
inline constexpr std::size_t kVideoIdLength = 11;

// Exactly 11 ASCII letters, digits, "_" or "-": the form of a video id.
bool is_video_id(std::string_view id);

}  // namespace Pavona::Videos
