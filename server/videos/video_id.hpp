#pragma once
#include <string_view>

namespace Pavona::Media {

// Exactly 11 ASCII letters, digits, "_" or "-": the form of a video id.
bool is_video_id(std::string_view id);

}  // namespace Pavona::Media
