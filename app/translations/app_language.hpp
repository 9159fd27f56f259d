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

// Exactly one of the eight raw values, case-sensitive and untrimmed; nothing otherwise (a
// language code included).
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text);

// The language stored under Platform::Settings::appLanguage in `defaults`, read afresh at each call; zhHans
// when nothing is stored or the text is not a raw value.
AppLanguage currentAppLanguage(const Platform::UserDefaults& defaults);
AppLanguage currentAppLanguage();

}  // namespace Nimbrel
