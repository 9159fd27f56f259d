#include "server/base/i18n/icu_locale.hpp"

#include <cstdint>

namespace I18n::Icu {

// "zh-CN" → "zh_CN"; ICU reads both separators, but canonical names compare plainly.
icu::Locale locale_of(std::string_view locale) {
  std::string name(locale);
  for (char& c : name)
    if (c == '-') c = '_';
  return icu::Locale::createCanonical(name.c_str());
}

bool has_language(const icu::Locale& locale) {
  std::int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  for (std::int32_t i = 0; i < count; ++i)
    if (std::string_view(available[i].getLanguage()) == locale.getLanguage()) return true;
  return false;
}

}  // namespace I18n::Icu
