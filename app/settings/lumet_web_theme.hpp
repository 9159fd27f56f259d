#pragma once
// The page script that gives the local web server's pages, shown in the main window's page
// view, the application's look: a style element "tessary-lumet-theme" with the palette for
// light and dark (following the page's prefers-color-scheme, which the web view takes from
// the window's appearance), the system font, rounded controls and focus rings, the server's
// theme toggle hidden, and the server's icon-font glyphs replaced by the application's SVG
// icons drawn in the text colour. It acts only on pages of the local web server's origin
// (pavonaAddress()) whose path does not start with "/embed/".
//
// The page view installs it as a user script of the main frame, run at document end.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace Nimbrel::LumetWebTheme {

// Icon-font class to icon name, in ascending order of the class, the order of the rules.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 31> iconTable{{
    {"ion-ios-add", "plus"},
    {"ion-ios-arrow-back", "arrow-left"},
    {"ion-ios-arrow-down", "caret-down"},
    {"ion-ios-arrow-forward", "arrow-right"},
    {"ion-ios-arrow-up", "caret-up"},
    {"ion-ios-cog", "gear-six"},
    {"ion-ios-eye", "eye"},
    {"ion-ios-home", "house"},
    {"ion-ios-lock", "lock"},
    {"ion-ios-notifications", "bell"},
    {"ion-ios-notifications-outline", "bell"},
    {"ion-ios-paper", "newspaper"},
    {"ion-ios-person", "user"},
    {"ion-ios-play", "play"},
    {"ion-ios-remove", "minus-circle"},
    {"ion-ios-search", "magnifying-glass"},
    {"ion-ios-thumbs-up", "thumbs-up"},
    {"ion-ios-unlock", "lock-open"},
    {"ion-ios-videocam", "video-camera"},
    {"ion-ios-wallet", "wallet"},
    {"ion-logo-github", "github-logo"},
    {"ion-logo-javascript", "code"},
    {"ion-logo-rss", "rss"},
    {"ion-md-add", "plus"},
    {"ion-md-checkmark-circle", "check-circle"},
    {"ion-md-close", "x"},
    {"ion-md-create", "pencil-simple"},
    {"ion-md-globe", "globe"},
    {"ion-md-headset", "headphones"},
    {"ion-md-save", "floppy-disk"},
    {"ion-md-trash", "trash"},
}};

// The script with the icons of the resource bundle (read once per process).
std::string script();

// The script with the icons of `iconFolder` (its "<icon>.svg" files; a missing or unreadable
// one leaves its classes without a rule).
std::string script(const std::filesystem::path& iconFolder);

// The base script alone: the origin and path test and the style element.
std::string baseScript();
// The icon script: appends the icon rules to the style element, when there is one.
std::string iconScript(const std::filesystem::path& iconFolder);

}  // namespace Nimbrel::LumetWebTheme
