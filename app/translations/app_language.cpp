#include "app/translations/app_language.hpp"

#include "app/platform/settings_table.hpp"

namespace Nimbrel {

namespace {

struct Row {
  AppLanguage language;
  std::string_view raw;
  std::string_view code;
};

constexpr std::array<Row, 8> kRows{{
    {AppLanguage::zhHans, "zhHans", "zh-Hans"},
    {AppLanguage::zhHant, "zhHant", "zh-Hant"},
    {AppLanguage::english, "english", "en"},
    {AppLanguage::japanese, "japanese", "ja"},
    {AppLanguage::korean, "korean", "ko"},
    {AppLanguage::german, "german", "de"},
    {AppLanguage::spanish, "spanish", "es"},
    {AppLanguage::thai, "thai", "th"},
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

std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text) {
  for (const Row& r : kRows)
    if (r.raw == text) return r.language;
  return std::nullopt;
}

AppLanguage currentAppLanguage(const Platform::UserDefaults& defaults) {
  return Platform::readChoice(defaults, Platform::Settings::appLanguage, appLanguageFromRawValue);
}

AppLanguage currentAppLanguage() { return currentAppLanguage(Platform::UserDefaults::standard()); }

}  // namespace Nimbrel
