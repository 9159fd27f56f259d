#pragma once
// The interface languages and the stored choice among them.
#include "app/platform/user_defaults.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace Nimbrel {

enum class AppLanguage { zhHans, zhHant, english, japanese, korean, german, spanish, thai };

// Every language, in declaration order.
const std::array<AppLanguage, 8>& allAppLanguages();

// The case name ("zhHans" ... "thai"): what the setting and every file that records a
// language hold, and the language's identity.
std::string_view rawValue(AppLanguage language);

// The language code ("zh-Hans", "zh-Hant", "en", "ja", "ko", "de", "es", "th"): the name of
// its catalogue and the locale identifier of dates and numbers.
std::string_view languageCode(AppLanguage language);

// The server's locale of the language's pages: "zh-CN", "zh-TW", "en-US", "ja", "ko", "de", "es";
// "en-US" for Thai, which the server does not speak.
std::string_view serverLocale(AppLanguage language);

// Exactly one of the eight raw values, case-sensitive and untrimmed; nothing otherwise (a
// language code included).
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text);

// The language stored under Platform::Settings::appLanguage in `defaults`, read afresh at each call;
// zhHans when nothing is stored or the text is not a raw value, whatever the desktop's language.
AppLanguage currentAppLanguage(const Platform::UserDefaults& defaults);
AppLanguage currentAppLanguage();

// Puts the interface language first among Pango's preferred languages (PANGO_LANGUAGE), by
// which Pango picks the glyph forms of Han text (Simplified, Traditional, Japanese, Korean):
// languages without Han of their own leave the list as it is. Pango reads the list once, so
// this runs before anything draws text.
void preferInterfaceLanguageForText(AppLanguage language);

}  // namespace Nimbrel
