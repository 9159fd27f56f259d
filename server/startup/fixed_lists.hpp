#pragma once
// Fixed lists of the process-wide values. They exist before main and
// never change.
#include <array>
#include <string_view>

namespace Pavona::Startup {

// The tabs of a channel page that the channel redirect routes know.
inline constexpr std::array<std::string_view, 12> CHANNEL_TAB_NAMES = {"home",      "videos",   "shorts",  "streams",
                                                                       "podcasts",  "releases", "courses", "playlists",
                                                                       "community", "channels", "about",   "posts"};

}  // namespace Pavona::Startup
