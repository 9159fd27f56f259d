#pragma once
// The application's resource bundle "Tessary_Tessary.bundle": its SVG icons (Icons/), the
// brand logo (Brand/home-logo.png), the translation catalogues (Translations/<code>.json) and
// the player's script. It lies in the bundle's resource folder, or else at the top level of
// the bundle (the folder above bin/), both found from the running program's own path.
#include <filesystem>
#include <optional>

namespace Nimbrel::ResourceBundle {

inline constexpr const char* folderName = "Tessary_Tessary.bundle";

// The bundle folder; nothing when neither place holds one. Decided on the first call.
std::optional<std::filesystem::path> location();

// Makes location() answer `folder` from now on. For programs and tests that run outside an
// application bundle; call it before anything reads the bundle.
void useLocation(std::filesystem::path folder);

}  // namespace Nimbrel::ResourceBundle
