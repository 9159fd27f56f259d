/*
 * Answers questions about a language from one constant table, indexed by the enumerator, and turns
 * a stored raw value back into a language by searching the same table. The current language is
 * read from the settings through that search. The text preference is separate: it changes only the
 * process's environment, which later font choices depend on.
 */
#include "app/translations/app_language.hpp"

#include "app/platform/settings_table.hpp"

#include <glib.h>

#include <string>

namespace Nimbrel {

namespace {

struct Row {
  AppLanguage language;
  std::string_view raw;
  std::string_view code;
  std::string_view server;
};

constexpr std::array<Row, 8> kRows{{
    {AppLanguage::zhHans, "zhHans", "zh-Hans", "zh-CN"},
    {AppLanguage::zhHant, "zhHant", "zh-Hant", "zh-TW"},
    {AppLanguage::english, "english", "en", "en-US"},
    {AppLanguage::japanese, "japanese", "ja", "ja"},
    {AppLanguage::korean, "korean", "ko", "ko"},
    {AppLanguage::german, "german", "de", "de"},
    {AppLanguage::spanish, "spanish", "es", "es"},
    {AppLanguage::thai, "thai", "th", "en-US"},
}};

// The enumerator's value is the row number, unchecked, so the rows of kRows must follow the
// declaration order of AppLanguage without gaps: zhHans is row 0 and thai row 7.
const Row& row(AppLanguage language) { return kRows[static_cast<std::size_t>(language)]; }

}  // namespace

const std::array<AppLanguage, 8>& allAppLanguages() {
  static const std::array<AppLanguage, 8> all = [] {
    std::array<AppLanguage, 8> languages{};
    for (std::size_t i = 0; i < kRows.size(); ++i) languages[i] = kRows[i].language;
    return languages;
  }();
  return all;
}

std::string_view rawValue(AppLanguage language) { return row(language).raw; }

std::string_view languageCode(AppLanguage language) { return row(language).code; }

std::string_view serverLocale(AppLanguage language) { return row(language).server; }

std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text) {
  for (const Row& r : kRows)
    if (r.raw == text) return r.language;
  return std::nullopt;
}

void preferInterfaceLanguageForText(AppLanguage language) {
  std::string_view tag;
  switch (language) {
    case AppLanguage::zhHans: tag = "zh-cn"; break;
    case AppLanguage::zhHant: tag = "zh-tw"; break;
    case AppLanguage::japanese: tag = "ja"; break;
    case AppLanguage::korean: tag = "ko"; break;
    // English, German, Spanish and Thai end here, before the environment is touched.
    default: return;
  }
  std::string list(tag);
  // An existing list stays behind the new tag: "ja" before "de:fr" gives "ja:de:fr". An unset or
  // empty one adds nothing, so no stray colon is left at the end.
  if (const char* before = g_getenv("PANGO_LANGUAGE"); before && *before) list += std::string(":") + before;
  // Changing the environment is not thread-safe, so this belongs at the start, before other
  // threads may read it.
  g_setenv("PANGO_LANGUAGE", list.c_str(), TRUE);
}

AppLanguage currentAppLanguage(const Platform::UserDefaults& defaults) {
  return Platform::readChoice(defaults, Platform::Settings::appLanguage, appLanguageFromRawValue);
}

AppLanguage currentAppLanguage() { return currentAppLanguage(Platform::UserDefaults::standard()); }

}  // namespace Nimbrel
