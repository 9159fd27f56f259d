#pragma once
// The translation of the interface's texts. Every user text is written once, in Simplified
// Chinese, where it is shown, and passes through L10n::t, which returns it in the interface
// language stored under "appLanguage" (read again at every call).
//
// English and Japanese have tables inside the program (278 texts each); Traditional Chinese is
// derived from the Simplified source by ICU's "Hans-Hant" transliteration and a few word
// swaps; Korean, German, Spanish and Thai come from the catalogue files of the resource bundle
// (additional_translations.hpp). Texts that carry a value (a count, a name, a port) are not
// table keys: the rules of dynamic_translation.hpp translate their fixed phrases and keep the
// value as written. The English form of a text is accepted as well and is first turned back
// into its Chinese source.
//
// Everything here may be called from any thread; the tables are built once, on first use.
#include "app/translations/app_language.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Nimbrel::L10n {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
// Text to text, looked up by std::string_view without a copy.
using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The text in the stored interface language; never fails, a text it cannot translate comes
// back unchanged (or with only its recognised phrases translated).
std::string t(std::string_view text);
// The same in `language`.
std::string t(std::string_view text, AppLanguage language);

// Simplified-Chinese source text to English.
const Table& english();
// English to Chinese source, for the English values that belong to exactly one key.
const Table& chineseByEnglish();
// Chinese source to Traditional Chinese: traditionalize() of every key of english().
const Table& traditional();

// Simplified to Traditional Chinese: ICU's "Hans-Hant" transliteration of the whole text,
// then the words the two scripts' readers name differently ("視頻" → "影片", "緩存" → "快取",
// ...).
std::string traditionalize(std::string_view text);

// The table value for `text`, or nothing.
std::optional<std::string> lookup(const Table& table, std::string_view text);

}  // namespace Nimbrel::L10n

namespace Nimbrel::JapaneseTranslations {

// Chinese source text to Japanese; exactly the keys of L10n::english().
const L10n::Table& strings();

}  // namespace Nimbrel::JapaneseTranslations
