#pragma once
// The interface languages whose texts come from catalogue files of the resource bundle:
// Korean, German, Spanish and Thai ("Translations/<code>.json"). A catalogue is one JSON
// object of strings: exact entries keyed by the Chinese source text, "{value}" templates of
// the phrases of dynamic_translation.hpp (each counted one also as a singular under the key
// with "单数：" in front), and the player's entries under keys that start with "播放器：".
//
// The files are read once per process. A missing, oversized or malformed file leaves its
// language with an empty catalogue, so that its texts show in Simplified Chinese, and logs
// one warning.
#include "app/translations/app_language.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::AdditionalTranslations {

using Catalog = std::map<std::string, std::string, std::less<>>;
// Language code ("ko", "de", "es", "th") to catalogue.
using Catalogs = std::map<std::string, Catalog, std::less<>>;

// The largest catalogue file read.
inline constexpr std::size_t kMaxCatalogBytes = 1 << 20;

// One catalogue file's bytes: a JSON object (at most kMaxCatalogBytes, nothing nested) whose
// members are all strings; nothing otherwise.
std::optional<Catalog> parseCatalog(std::string_view bytes);

// The four catalogues of the bundle folder `bundle`.
Catalogs loadCatalogs(const std::filesystem::path& bundle);

// The process's catalogues, from ResourceBundle::location(), read on first use.
const Catalogs& catalogs();
// Per language, the entries whose key starts with "播放器：", that prefix removed.
const Catalogs& playerCatalogs();

// `text`, a Chinese source text, in `language`, from the process's catalogues; a language
// without a catalogue leaves every text as it is.
std::string translate(std::string_view text, AppLanguage language);
// The same from `catalog`.
std::string translate(std::string_view text, const Catalog& catalog);

}  // namespace Nimbrel::AdditionalTranslations
