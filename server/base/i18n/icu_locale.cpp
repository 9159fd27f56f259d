#include "server/base/i18n/icu_locale.hpp"

#include <cstdint>

namespace I18n::Icu {

// "zh-CN" → "zh_CN"; ICU reads both separators, but canonical names compare plainly. The
// interface's "sr" is written in Latin letters, while ICU's "sr" is Cyrillic ("sr_Cyrl" is the
// interface's Cyrillic one): its numbers and dates follow the letters of its texts.
icu::Locale locale_of(std::string_view locale) {
  std::string name(locale == "sr" ? std::string_view("sr_Latn") : locale);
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
