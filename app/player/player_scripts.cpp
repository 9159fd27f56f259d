#include "app/player/player_scripts.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace Nimbrel::PlayerScripts {

std::string setTheaterMode(bool on) {
  return on ? "window.tessarySetTheaterMode?.(true)" : "window.tessarySetTheaterMode?.(false)";
}

std::string setPlayerFullScreen(bool on) {
  return on ? "window.tessarySetPlayerFullScreen?.(true)" : "window.tessarySetPlayerFullScreen?.(false)";
}

std::string setLanguage(AppLanguage language) {
  return "window.tessarySetLanguage?.('" + std::string(languageCode(language)) + "')";
}

std::string seekBy(std::int64_t seconds) { return "window.tessarySeekBy?.(" + std::to_string(seconds) + ")"; }

std::string startWatchTime(std::int64_t generation) {
  std::string g = std::to_string(generation);
  return "window.tessaryWatchTimeGeneration = " + g + "; window.tessaryStartWatchTime?.(" + g + ")";
}

std::string secondsLiteral(double seconds) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // A script would read "nan" or "inf" as names; callers pass finite numbers, this keeps the
  // text a number whatever they pass.
  if (!std::isfinite(seconds)) return "0.0";
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string pendingSeek(double seconds, bool autoPlay) {
  std::string s = secondsLiteral(seconds);
  std::string a = autoPlay ? "true" : "false";
  return "(() => {\n    window.tessaryPendingSeek = { seconds: " + s + ", autoPlay: " + a +
         " };\n    if (typeof window.tessarySeekTo === 'function') {\n        return !!window.tessarySeekTo(" + s +
         ", " + a + ");\n    }\n    return false;\n})()";
}

}  // namespace Nimbrel::PlayerScripts
