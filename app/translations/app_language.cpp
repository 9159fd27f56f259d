#include "app/translations/app_language.hpp"

#include "app/platform/settings_table.hpp"

#include <glib.h>

#include <atomic>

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

namespace {

std::atomic<AppLanguage> unstored{AppLanguage::zhHans};

// The language of one locale name ("zh_TW.UTF-8", "de@euro", "ja"), or nothing.
std::optional<AppLanguage> languageOfLocaleName(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  const std::string_view language = name.substr(0, name.find_first_of("_-"));
  const std::string_view rest = language.size() < name.size() ? name.substr(language.size() + 1) : std::string_view{};
  if (language == "zh") {
    const bool traditional =
        rest.starts_with("TW") || rest.starts_with("HK") || rest.starts_with("MO") || rest.starts_with("Hant");
    return traditional ? AppLanguage::zhHant : AppLanguage::zhHans;
  }
  if (language == "en") return AppLanguage::english;
  if (language == "ja") return AppLanguage::japanese;
  if (language == "ko") return AppLanguage::korean;
  if (language == "de") return AppLanguage::german;
  if (language == "es") return AppLanguage::spanish;
  if (language == "th") return AppLanguage::thai;
  return std::nullopt;
}

}  // namespace

AppLanguage appLanguageForLocaleNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name == "C" || name == "POSIX") break;
    if (const std::optional<AppLanguage> language = languageOfLocaleName(name)) return *language;
  }
  return AppLanguage::english;
}

AppLanguage unstoredAppLanguage() { return unstored.load(); }

void followDesktopLanguage() {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  unstored.store(appLanguageForLocaleNames(names));
}

void preferInterfaceLanguageForText(AppLanguage language) {
  std::string_view tag;
  switch (language) {
    case AppLanguage::zhHans: tag = "zh-cn"; break;
    case AppLanguage::zhHant: tag = "zh-tw"; break;
    case AppLanguage::japanese: tag = "ja"; break;
    case AppLanguage::korean: tag = "ko"; break;
    default: return;
  }
  std::string list(tag);
  if (const char* before = g_getenv("PANGO_LANGUAGE"); before && *before) list += std::string(":") + before;
  g_setenv("PANGO_LANGUAGE", list.c_str(), TRUE);
}

AppLanguage currentAppLanguage(const Platform::UserDefaults& defaults) {
  if (const auto stored = defaults.string(Platform::Settings::appLanguage.key)) {
    if (const auto language = appLanguageFromRawValue(*stored)) return *language;
  }
  return unstoredAppLanguage();
}

AppLanguage currentAppLanguage() { return currentAppLanguage(Platform::UserDefaults::standard()); }

}  // namespace Nimbrel
