#pragma once
// Registration of the native-messaging host with the Chromium-based browsers: a manifest
// named after the host in the "NativeMessagingHosts" folder of each browser's folder in the
// user's configuration folder ($XDG_CONFIG_HOME, by default ~/.config). It is always
// written for the browsers of `defaultBrowsers`, and for those of `detectedBrowsers` whose
// folder exists.
//
// The manifest is compact JSON with sorted keys and every "/" written as "\/":
//   {"allowed_origins":[...],"description":"Nimbrel browser companion",
//    "name":"app.orvel.nimbrel.browser","path":"<host executable>","type":"stdio"}
// The same bytes go to every browser. A "NativeMessagingHosts" folder created here gets the
// permissions 0700, a manifest written here 0600.
#include <array>
#include <filesystem>
#include <span>
#include <string_view>

namespace Orvel::Bridge::BrowserNativeHostRegistration {

// The extension origins that may start the host.
inline constexpr std::array<std::string_view, 2> allowedOrigins{
    "chrome-extension://mnhpdgiacoekflbjhpmaobnkdgelcfji/",
    "chrome-extension://pcfkgmbhoanlejdidpnhkcagmfbloeji/",
};

// Folders, relative to the configuration folder, that always get the manifest: Google Chrome,
// Microsoft Edge and Zelto's Chromium.
inline constexpr std::array<std::string_view, 3> defaultBrowsers{
    "google-chrome",
    "microsoft-edge",
    "Zelto/Chromium",
};

// Folders that get the manifest only when they exist: each browser's own folder on Linux. Edge
// Canary, Arc, Dia, Opera GX, Opera Air, Comet, ChatGPT Atlas, Doubao and Epic have no Linux
// build, so no folder.
inline constexpr std::array<std::string_view, 20> detectedBrowsers{
    "google-chrome-beta",
    "google-chrome-unstable",  // Chrome Dev
    "google-chrome-canary",
    "google-chrome-for-testing",
    "chromium",
    "microsoft-edge-beta",
    "microsoft-edge-dev",
    "BraveSoftware/Brave-Browser",
    "BraveSoftware/Brave-Browser-Beta",
    "BraveSoftware/Brave-Browser-Nightly",
    "vivaldi",
    "vivaldi-snapshot",
    "opera",
    "opera-beta",  // Opera Next
    "opera-developer",
    "net.imput.helium",
    "yandex-browser",
    "thorium",
    "WaveboxApp",
    "Sidekick",
};

inline constexpr std::string_view manifestName = "app.orvel.nimbrel.browser.json";

// Writes the manifest for `executableURL` (symbolic links resolved) under `supportURL`, the
// configuration folder, for every default browser and every present detected browser,
// naming `origins` as the allowed origins (by default `allowedOrigins`).
//
// A manifest whose bytes are already the new ones is left untouched, its permissions and
// modification time included; any other is replaced atomically. Throws
// std::filesystem::filesystem_error: no such file (and nothing written) when
// `executableURL` is not an executable regular file; otherwise the first error met, thrown
// after every browser has been tried. Manifests written before a failure stay.
void install(const std::filesystem::path& executableURL, const std::filesystem::path& supportURL);
void install(const std::filesystem::path& executableURL, const std::filesystem::path& supportURL,
             std::span<const std::string_view> origins);

}  // namespace Orvel::Bridge::BrowserNativeHostRegistration
