#pragma once
// The texts of a request or of a platform page that the embed page and the download route read:
// pure functions over text, bounded by the text they are given.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Routes::Embed {

// `list` without every character other than ASCII letters, digits, "_" and "-".
std::string clean_list_id(std::string_view list);

// The first run of 11-character ids (letters, digits, "_", "-") joined by "," in `text`, split
// at the commas: the leftmost place where 11 such characters stand starts it, and each further
// "," followed by 11 such characters adds one. Nothing when `text` holds no 11 such characters
// in a row.
std::optional<std::vector<std::string>> video_series(std::string_view text);

// The id of the first `"video_id":"<11 such characters>"` in a page of the platform, or nothing.
std::optional<std::string> live_video_id(std::string_view page);

}  // namespace Pavona::Routes::Embed

namespace Pavona::Routes::Download {

// "<title>-<id>.<ext>" without control characters and without "/" and "\", so that the name
// cannot reach outside a browser's download folder nor break the header it is sent in.
std::string file_name(std::string_view title, std::string_view id, std::string_view ext);

}  // namespace Pavona::Routes::Download
