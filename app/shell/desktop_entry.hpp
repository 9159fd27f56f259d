#pragma once
// The application's desktop entry: "app.orvel.Nimbrel.desktop" in the user's applications
// folder ($XDG_DATA_HOME/applications), naming the running program and the handler of the
// application's URL scheme "nimbrel", which is made the user's default handler of the scheme.
// Written only when its text changed.
#include <filesystem>
#include <optional>
#include <string>

namespace Nimbrel::DesktopEntry {

inline constexpr const char* fileName = "app.orvel.Nimbrel.desktop";
inline constexpr const char* schemeType = "x-scheme-handler/nimbrel";

// The entry's text for `executable` with the icon file `icon`; nothing when a path holds a
// character a desktop entry cannot carry (a control character).
std::optional<std::string> text(const std::filesystem::path& executable, const std::filesystem::path& icon);

// Writes the entry for `executable` (its icon from the resource folder `resources`) into
// `applications` (by default the user's) and registers the scheme. Throws
// std::filesystem::filesystem_error or std::runtime_error.
void install(const std::filesystem::path& executable, const std::filesystem::path& resources,
             std::optional<std::filesystem::path> applications = std::nullopt);

}  // namespace Nimbrel::DesktopEntry
