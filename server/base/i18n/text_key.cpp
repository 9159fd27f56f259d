#include "server/base/i18n/text_key.hpp"

#include "server/base/i18n/i18n.hpp"
#include "server/base/i18n/locale_tables.hpp"

#include <boost/json/object.hpp>

namespace I18n {

std::string translate(std::string_view locale, Key key) {
  // A text found by the key's place; anything else (a key that the English table read at
  // start lacks, a value of another form) the general lookup answers and reports.
  const boost::json::value* value = Pavona::LOCALE_TABLES.translation_of(locale, key.index());
  if (value != nullptr && value->is_string()) return std::string(value->get_string());
  return translate(locale, key.text());
}

std::string translate(std::string_view locale, Key key, std::string_view text) {
  return translate(locale, key.text(), text);
}

std::string translate_count(std::string_view locale, CountKey key, std::int64_t count, NumberFormatting format) {
  return translate_count(locale, key.text(), count, format);
}

std::optional<std::string> translate_if_key(std::string_view locale, std::string_view text) {
  const boost::json::object* english = Pavona::LOCALE_TABLES.find("en-US");
  if (english == nullptr || !english->contains(text)) return std::nullopt;
  return translate(locale, text);
}

}  // namespace I18n
