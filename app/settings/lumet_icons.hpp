#pragma once
// The application's SVG icons: every "<name>.svg" of the resource bundle's Icons folder,
// keyed by name. Drawn as templates: the files paint with "currentColor", which the views
// replace by the colour of the text around the icon.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::LumetIcons {

// The icon drawn for a name that has none.
inline constexpr std::string_view fallback = "folder-simple";
// An icon file larger than this is left out.
inline constexpr std::size_t kMaxIconBytes = 64 * 1024;

using Table = std::map<std::string, std::string, std::less<>>;

// Name to SVG text of every readable icon file of `folder`.
Table load(const std::filesystem::path& folder);
// The bundle's icons, read once per process.
const Table& images();
// The SVG text for `name`, else the fallback's; nothing when neither exists.
std::optional<std::string> svg(std::string_view name);
// `svg` painted in `color` (a CSS colour): every "currentColor" replaced.
std::string tinted(std::string_view svg, std::string_view color);

}  // namespace Nimbrel::LumetIcons
