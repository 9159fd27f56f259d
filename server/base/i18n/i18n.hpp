#pragma once
// The translation lookup behind every text the server shows: a locale code and a key give
// the key's text in that locale, or in English ("en-US") when the locale or the key is
// missing there. Reads only LOCALE_TABLES and PLURAL_RESOLVER; never fails for an unknown
// locale.
//
// The server's own code calls the lookup through text_key.hpp, whose keys the compiler checks
// against the English table; only the module itself includes this header.
#include "server/base/i18n/lookup_types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace I18n {

// The text of `key` in `locale`. A key that the English table lacks is logged as missing
// and comes back unchanged. A value of pattern form (an object of pattern to text) gives
// the empty text here. Throws Error or TypeError for a value of the wrong kind.
std::string translate(std::string_view locale, std::string_view key);

// As above, with every "`x`" of the text replaced by `text`. A value of pattern form gives
// the text of the pattern with the longest first match in `text` (the later one on a tie).
std::string translate(std::string_view locale, std::string_view key, std::string_view text);

// The variant of `key` that the locale's plural rule gives for `count` (else its variant
// for one; else the English variants), with "{{count}}" replaced by the count written in
// `format` (LocalShort and LocalGrouped in the locale of the variant found). A key without variants in
// English is logged as missing and comes back unchanged. Throws TypeError when the variant
// found is not a text.
std::string translate_count(std::string_view locale, std::string_view key, std::int64_t count, NumberFormatting format);

// What translate_count chooses before it writes the count: the variant's text, "{{count}}"
// still in it, and the locale whose number form the count takes; nothing for a key without
// variants in English (not logged here). Throws as translate_count does.
struct CountVariant {
  std::string text;
  std::string_view locale;
};
std::optional<CountVariant> count_variant(std::string_view locale, std::string_view key, std::int64_t count);
// The count as translate_count writes it into a variant of `locale`.
std::string written_count(std::string_view locale, std::int64_t count, NumberFormatting format);

}  // namespace I18n
