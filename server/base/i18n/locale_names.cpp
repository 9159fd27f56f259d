/*
 * Holds the fixed list of interface locales and finds an entry by its code. LocaleTables::load
 * walks the same array, so its order is also the order of the loaded tables.
 */
#include "server/base/i18n/locale_names.hpp"

#include <algorithm>

namespace Pavona {

// The size is part of the type and stands in the header too, so both change when a locale is
// added. Each code also needs a "<code>.json" file, since LocaleTables::load throws at the first
// one it cannot read.
const std::array<LocaleName, 55> LOCALE_NAMES = {{
    {"ar", "العربية"},
    {"be", "Беларуская"},
    {"bg", "български"},
    {"bn", "বাংলা"},
    {"ca", "Català"},
    {"cs", "Čeština"},
    {"cy", "Cymraeg"},
    {"da", "Dansk"},
    {"de", "Deutsch"},
    {"el", "Ελληνικά"},
    {"en-US", "English"},
    {"eo", "Esperanto"},
    {"es", "Español"},
    {"et", "Eesti keel"},
    {"eu", "Euskara"},
    {"fa", "فارسی"},
    {"fi", "Suomi"},
    {"fr", "Français"},
    {"gl", "Galego"},
    {"gsw", "Schwiizerdütsch"},
    {"he", "עברית"},
    {"hi", "हिन्दी"},
    {"hr", "Hrvatski"},
    {"hu-HU", "Magyar Nyelv"},
    {"hy", "Հայերեն"},
    {"id", "Bahasa Indonesia"},
    {"is", "Íslenska"},
    {"it", "Italiano"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"lmo", "Lombard"},
    {"lt", "Lietuvių"},
    {"lv", "Latviešu"},
    {"nb-NO", "Norsk bokmål"},
    {"nl", "Nederlands"},
    {"pl", "Polski"},
    {"pt", "Português"},
    {"pt-BR", "Português Brasileiro"},
    {"pt-PT", "Português de Portugal"},
    {"ro", "Română"},
    {"ru", "Русский"},
    {"si", "සිංහල"},
    {"sk", "Slovenčina"},
    {"sl", "Slovenščina"},
    {"sq", "Shqip"},
    {"sr", "Srpski (latinica)"},
    {"sr_Cyrl", "Српски (ћирилица)"},
    {"sv-SE", "Svenska"},
    {"ta", "தமிழ்"},
    {"tr", "Türkçe"},
    {"uk", "Українська"},
    {"uz", "O'zbekcha"},
    {"vi", "Tiếng Việt"},
    {"zh-CN", "汉语"},
    {"zh-TW", "漢語"},
}};

// A linear scan without any normalising: "en" does not find "en-US", nor "sr-Cyrl" the entry
// "sr_Cyrl". The pointer leads into the constant array and stays valid for the whole process.
const LocaleName* find_locale_name(std::string_view code) {
  auto it = std::find_if(LOCALE_NAMES.begin(), LOCALE_NAMES.end(),
                         [code](const LocaleName& entry) { return entry.code == code; });
  return it == LOCALE_NAMES.end() ? nullptr : &*it;
}

}  // namespace Pavona
