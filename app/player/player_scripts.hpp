#pragma once
// The scripts the application runs in its player and page-host web views. Each is built from
// constant text; a value reaches a script only as a number or a JSON literal.
#include "app/translations/app_language.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::PlayerScripts {

// Pauses every video and audio element of the page.
inline constexpr std::string_view kPauseMedia = "document.querySelectorAll('video,audio').forEach(v => v.pause())";

// Answers {hasMedia, playerData}: whether the page holds a media element, and the text of its
// `player_data` element (or null).
inline constexpr std::string_view kProbe =
    "(() => ({\n    hasMedia: !!document.querySelector('video,audio'),\n"
    "    playerData: document.getElementById('player_data')?.textContent || null\n}))()";

// Toggles play and pause (the Space key).
inline constexpr std::string_view kTogglePlayback = "window.tessaryTogglePlayback?.()";

// The page host's script that reports a started video with the page's heading as its title.
inline constexpr std::string_view kVideoPlaying =
    "document.addEventListener('playing', function(event) {\n"
    "    if (event.target.tagName !== 'VIDEO') return;\n"
    "    const heading = document.querySelector('h1');\n"
    "    window.webkit.messageHandlers.videoPlaying.postMessage({\n"
    "        title: heading ? heading.textContent.trim() : document.title\n"
    "    });\n"
    "}, true);";

// The same report as the page host's web view installs it, in the scope of its message token
// (MessageToken::scope): the message carries the token beside its body.
inline constexpr std::string_view kVideoPlayingWithToken =
    "document.addEventListener('playing', function(event) {\n"
    "    if (event.target.tagName !== 'VIDEO') return;\n"
    "    const heading = document.querySelector('h1');\n"
    "    window.webkit.messageHandlers.videoPlaying.postMessage({ token: tessaryMessageToken, body: {\n"
    "        title: heading ? heading.textContent.trim() : document.title\n"
    "    } });\n"
    "}, true);";

std::string setTheaterMode(bool on);
std::string setPlayerFullScreen(bool on);
// "window.tessarySetLanguage?.('<code>')" with the language's code.
std::string setLanguage(AppLanguage language);
// A relative seek by whole seconds, signed.
std::string seekBy(std::int64_t seconds);
// Hands the load's generation to the page and starts its watch-time samples.
std::string startWatchTime(std::int64_t generation);
// Stores the absolute seek in `window.tessaryPendingSeek` and, when the page can seek
// already, performs it; answers whether the seek was done.
std::string pendingSeek(double seconds, bool autoPlay);

// Seconds in the shortest decimal form that reads back as the same number, whole numbers
// with ".0" ("75.0", "12.5").
std::string secondsLiteral(double seconds);

}  // namespace Nimbrel::PlayerScripts

namespace Nimbrel::MessageToken {

// WebKitGTK does not say which frame posted a script message. Each web view therefore gets a
// token of its own, handed only to its main-frame user scripts (never to the page's globals):
// they post {"token": <token>, "body": <message>}, and a message without the view's token is
// not the view's own.

// 32 hexadecimal digits from the system's random source.
std::string make();

// `script` run with the token in the scope name `tessaryMessageToken`, the token written as a
// JSON string literal.
std::string scope(std::string_view script, std::string_view token);

// The JSON text of the body of a message posted with `token`; nothing for any other message
// (not an object of exactly "token" and "body", another token, or larger than `maxBytes`).
std::optional<std::string> open(std::string_view json, std::string_view token, std::size_t maxBytes = 64 * 1024);

}  // namespace Nimbrel::MessageToken
