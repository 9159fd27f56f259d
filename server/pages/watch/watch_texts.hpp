#pragma once
// What the watch page and the routes around it read of outside text: the "index" and "list"
// query values and the "Location" the platform gives for a video list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Frontend::WatchPage {

// "index" read as a decimal 32-bit integer with an optional sign and white space around it.
std::optional<std::int32_t> parse_index(std::string_view text);

// "list" without every character other than ASCII letters, digits, "_" and "-".
std::string clean_playlist_id(std::string_view list);

// The path and query of a "Location" the platform gave, made a local target: scheme and host
// dropped, and a run of "/" and "\" at the start made one "/".
std::string local_target(std::string_view location);

}  // namespace Pavona::Frontend::WatchPage
