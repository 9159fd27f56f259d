#pragma once
// The user script that dresses the player page: two lines that give the page the interface
// language and the player's extra translation tables, then the bundle's PlayerSkin.js with its
// icon placeholders ('__FIGMA_<KEY>__', quotes included) replaced by the SVG markup of the
// bundle's icons as script string literals. Data reaches the script only as JSON literals.
#include "app/platform/user_defaults.hpp"
#include "app/translations/additional_translations.hpp"
#include "app/translations/app_language.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::PlayerSkin {

// The complete script for the language stored in `defaults` (the bundle's script and icons
// are read once per process).
std::string script(const Platform::UserDefaults& defaults);
std::string script();

// The parts, for tests: `text` as a JSON string literal with the slash written "\/"; the
// catalogues as a compact JSON object; the resource script with every placeholder replaced
// (an icon that cannot be read becomes an empty string literal); the whole script.
std::string jsonStringLiteral(std::string_view text);
std::string catalogsJSON(const AdditionalTranslations::Catalogs& catalogs);
std::string substituteIcons(std::string script,
                            const std::function<std::optional<std::string>(std::string_view iconFile)>& readIcon);
std::string compose(AppLanguage language, std::string_view stringsJSON, std::string_view baseScript);

// The base script of the bundle folder `bundle`; nothing when PlayerSkin.js is missing or not
// UTF-8.
std::optional<std::string> baseScript(const std::filesystem::path& bundle);

}  // namespace Nimbrel::PlayerSkin
