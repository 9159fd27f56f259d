#pragma once
// The interface languages and the stored choice among them.
#include "app/platform/user_defaults.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The language stored under Platform::Settings::appLanguage in `defaults`, read afresh at each call; the
// unstored language (below) when nothing is stored or the text is not a raw value.
AppLanguage currentAppLanguage(const Platform::UserDefaults& defaults);
AppLanguage currentAppLanguage();

// The interface language of a desktop whose locale names are `names`, most wanted first, as
// g_get_language_names() gives them ("de_DE.UTF-8", "de_DE", "de", "C"): the first name that
// one of the languages serves decides (zh_CN, zh_SG and zh_Hans Simplified Chinese; zh_TW,
// zh_HK, zh_MO and zh_Hant Traditional; a bare "zh" Simplified; ja, ko, de, es, th), and
// English when none does before "C" or the end.
AppLanguage appLanguageForLocaleNames(const std::vector<std::string>& names);

// The language currentAppLanguage gives while nothing is stored: Simplified Chinese until
// followDesktopLanguage() sets the desktop's (appLanguageForLocaleNames of
// g_get_language_names()), which the application does once at start.
AppLanguage unstoredAppLanguage();
void followDesktopLanguage();

// Puts the interface language first among Pango's preferred languages (PANGO_LANGUAGE), by
// which Pango picks the glyph forms of Han text (Simplified, Traditional, Japanese, Korean):
// languages without Han of their own leave the list as it is. Pango reads the list once, so
// this runs before anything draws text.
void preferInterfaceLanguageForText(AppLanguage language);

}  // namespace Nimbrel
