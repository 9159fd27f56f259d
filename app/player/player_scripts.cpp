/*
 * Builds the script text that drives the player page and checks the messages that come back from
 * it. The page's functions are called only if they exist, so a script that runs too early does not
 * throw. For messages, a token from `make` goes into a user script through `scope`, and the same
 * token must later be given to `open`, which yields the body only on a match.
 */
#include "app/player/player_scripts.hpp"

#include "app/platform/strict_json.hpp"
#include "app/player/player_skin.hpp"

#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>
#include <random>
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

// The generation is stored before the call, so it is there for the page even when the function is
// not defined yet.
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
  // 75 is printed as "75" and gets ".0", while 12.5 and 1e+30 already hold a point or an exponent.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The seek is stored first, so it stays on record when the page cannot seek yet and the script
// answers false. The double negation makes the page's own answer a plain boolean.
std::string pendingSeek(double seconds, bool autoPlay) {
  std::string s = secondsLiteral(seconds);
  std::string a = autoPlay ? "true" : "false";
  return "(() => {\n    window.tessaryPendingSeek = { seconds: " + s + ", autoPlay: " + a +
         " };\n    if (typeof window.tessarySeekTo === 'function') {\n        return !!window.tessarySeekTo(" + s +
         ", " + a + ");\n    }\n    return false;\n})()";
}

}  // namespace Nimbrel::PlayerScripts

namespace Nimbrel::MessageToken {

std::string make() {
  std::random_device random;
  std::string token;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    // Each 32-bit word gives eight digits, lowest four bits first: 0x1234abcd is written
    // "dcba4321".
    std::uint32_t word = random();
    for (int j = 0; j < 8; ++j, word >>= 4) token += kDigits[word & 15];
  }
  return token;
}

std::string scope(std::string_view script, std::string_view token) {
  std::string text = "((tessaryMessageToken) => {\n";
  text += script;
  // The line break before the closing brace keeps a script that ends in a `//` comment from
  // swallowing it.
  text += "\n})(" + PlayerSkin::jsonStringLiteral(token) + ");\n";
  return text;
}

std::optional<std::string> open(std::string_view json, std::string_view token, std::size_t maxBytes) {
  // An empty token would match a message that carries an empty one, so it opens nothing.
  if (token.empty()) return std::nullopt;
  boost::json::value message;
  try {
    message = Platform::decodeJson(json, {.maxBytes = maxBytes, .maxDepth = 32});
  } catch (const Platform::JsonDecodeError&) {
    return std::nullopt;
  }
  const boost::json::object* object = message.if_object();
  if (!object || object->size() != 2) return std::nullopt;
  const boost::json::value* sent = object->if_contains("token");
  const boost::json::value* body = object->if_contains("body");
  if (!sent || !body || !sent->is_string()) return std::nullopt;
  // Compared in full whatever the first difference, so that the time tells nothing.
  const boost::json::string& text = sent->get_string();
  if (text.size() != token.size()) return std::nullopt;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) difference |= static_cast<unsigned char>(text[i] ^ token[i]);
  if (difference != 0) return std::nullopt;
  // The body is written out anew from the parsed value, so the spacing of the message is not kept.
  return boost::json::serialize(*body);
}

}  // namespace Nimbrel::MessageToken
