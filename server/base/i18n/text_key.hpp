#pragma once
// The translation lookup as the server's code calls it: by a key written in the code as a
// string literal. A Key is made only at compile time, and only from a text that the English
// table (server/locales/en-US.json, read when the build is configured) holds, so a page can
// never ask for a key that has no English text: the build stops at the literal, with
// "key_missing_from_en_US_json" in the compiler's report. A text the code does not know in
// advance (an error message, a caption's name) may still be a key: translate_if_key.
//
// The functions behave as those of i18n.hpp with the key's text.
#include "server/base/i18n/english_keys.hpp"
#include "server/base/i18n/lookup_types.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace I18n {
namespace Detail {

consteval bool english_has(std::string_view key, std::string_view suffix) {
  for (std::string_view entry : Generated::kEnglishKeys) {
    if (entry.size() == key.size() + suffix.size() && entry.starts_with(key) && entry.ends_with(suffix)) return true;
  }
  return false;
}

// Where `key` is in the English table's list of keys (its size when it is not there).
consteval std::size_t english_index(std::string_view key) {
  std::size_t index = 0;
  while (index < Generated::kEnglishKeys.size() && Generated::kEnglishKeys[index] != key) ++index;
  return index;
}

// Never defined: the compiler names the one a failed check reaches when it rejects the key.
void key_missing_from_en_US_json();
void count_key_without_its_plural_in_en_US_json();

}  // namespace Detail

// A key of a text: "Load more", "search_filters_title".
class Key {
 public:
  template <std::size_t N>
  consteval Key(const char (&text)[N]) : text_(text, N - 1) {  // NOLINT: implicit on purpose
    index_ = Detail::english_index(text_);
    if (index_ == Generated::kEnglishKeys.size()) Detail::key_missing_from_en_US_json();
  }

  constexpr std::string_view text() const { return text_; }
  // The key's place in the English keys, which finds its translations without searching.
  constexpr std::size_t index() const { return index_; }

 private:
  std::string_view text_;
  std::size_t index_ = 0;
};

// A key of a counted text, whose English variants are the key (for one) and the key followed
// by "_plural": "generic_views_count".
class CountKey {
 public:
  template <std::size_t N>
  consteval CountKey(const char (&text)[N]) : text_(text, N - 1) {  // NOLINT: implicit on purpose
    if (!Detail::english_has(text_, "")) Detail::key_missing_from_en_US_json();
    if (!Detail::english_has(text_, "_plural")) Detail::count_key_without_its_plural_in_en_US_json();
  }

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

std::string translate(std::string_view locale, Key key);
std::string translate(std::string_view locale, Key key, std::string_view text);
std::string translate_count(std::string_view locale, CountKey key, std::int64_t count, NumberFormatting format);

// The translation of `text` when the English table holds it as a key, else nothing (and no
// warning): for texts from outside that the tables may name.
std::optional<std::string> translate_if_key(std::string_view locale, std::string_view text);

}  // namespace I18n
