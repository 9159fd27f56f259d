/*
 * Assembles the user script of the player page from the language, the translation tables and the
 * bundle's script with its icons filled in. The tables and the bundle's script are built on first
 * use and kept in static strings, so later calls look up only the language. A file that cannot be
 * read costs the skin or one icon and logs a warning, and the rest of the script is still
 * composed.
 */
#include "app/player/player_skin.hpp"

#include "app/platform/utf8.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/text_edits.hpp"

#include <glib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

namespace Nimbrel::PlayerSkin {
namespace {

// Each row pairs a placeholder's key with an icon's file name, without the extension. The array
// size must grow with the rows; a size larger than the list would leave empty keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kIcons{{
    {"VOLUME_ON", "player-volume-on"},
    {"VOLUME_OFF", "player-volume-off"},
    {"CAPTIONS_OFF", "player-captions-off"},
    {"CAPTIONS_ON", "player-captions-on"},
    {"THEATER_OFF", "player-theater-off"},
    {"THEATER_ON", "player-theater-on"},
    {"SETTINGS", "player-settings"},
}};

// Resources are small; anything larger is no resource of ours.
constexpr std::uintmax_t kMaxResourceBytes = 4 << 20;

std::optional<std::string> readText(const std::filesystem::path& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  // The size is checked before reading, so an oversized file is never loaded; a missing file shows
  // up here as an error code, not an exception.
  if (error || size > kMaxResourceBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (!Platform::isValidUtf8(text)) return std::nullopt;
  return text;
}

const std::string& cachedBaseScript() {
  // Runs once, failure included: after a failed read the script stays empty until the process
  // ends, and the warning is logged a single time.
  static const std::string script = [] {
    auto bundle = ResourceBundle::location();
    auto base = bundle ? baseScript(*bundle) : std::nullopt;
    if (!base) {
      g_warning("PlayerSkin: PlayerSkin.js is missing or unreadable; the player page runs without the skin");
      return std::string();
    }
    return *base;
  }();
  return script;
}

const std::string& cachedStringsJSON() {
  static const std::string json = catalogsJSON(AdditionalTranslations::playerCatalogs());
  return json;
}

}  // namespace

std::string jsonStringLiteral(std::string_view text) {
  std::string out = "\"";
  // Bytes are taken as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
  // negative, fall below 0x20 and be escaped as a control character.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // Turns "</" into "<\/", which cannot close a script element and still reads back as a
      // slash.
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string catalogsJSON(const AdditionalTranslations::Catalogs& catalogs) {
  std::string out = "{";
  bool firstLanguage = true;
  for (const auto& [code, catalog] : catalogs) {
    if (!firstLanguage) out += ",";
    firstLanguage = false;
    out += jsonStringLiteral(code) + ":{";
    bool first = true;
    for (const auto& [source, translation] : catalog) {
      if (!first) out += ",";
      first = false;
      out += jsonStringLiteral(source) + ":" + jsonStringLiteral(translation);
    }
    out += "}";
  }
  return out + "}";
}

std::string substituteIcons(std::string script,
                            const std::function<std::optional<std::string>(std::string_view iconFile)>& readIcon) {
  for (const auto& [key, file] : kIcons) {
    // The quotes are part of what is replaced because the JSON literal brings its own; left in
    // place, they would wrap one string in another.
    std::string placeholder = "'__FIGMA_" + std::string(key) + "__'";
    auto svg = readIcon(file);
    if (!svg) g_warning("PlayerSkin: icon %.*s is missing or unreadable", int(file.size()), file.data());
    script = Text::replaceAll(script, placeholder, jsonStringLiteral(svg.value_or("")));
  }
  return script;
}

// The base script goes last so that both globals are set before it runs. The tables are pasted in
// unquoted and must already be valid JSON.
std::string compose(AppLanguage language, std::string_view stringsJSON, std::string_view baseScript) {
  std::string out = "window.tessaryLanguage = '" + std::string(languageCode(language)) + "';\n";
  out += "window.tessaryAdditionalStrings = ";
  out += stringsJSON;
  out += ";\n";
  out += baseScript;
  return out;
}

std::optional<std::string> baseScript(const std::filesystem::path& bundle) {
  auto script = readText(bundle / "PlayerSkin.js");
  if (!script) return std::nullopt;
  return substituteIcons(std::move(*script), [&](std::string_view file) {
    return readText(bundle / "Icons" / (std::string(file) + ".svg"));
  });
}

std::string script(const Platform::UserDefaults& defaults) {
  return compose(currentAppLanguage(defaults), cachedStringsJSON(), cachedBaseScript());
}

std::string script() { return script(Platform::UserDefaults::standard()); }

}  // namespace Nimbrel::PlayerSkin
