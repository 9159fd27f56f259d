/*
 * Finds texts in LOCALE_TABLES and fills in the values they take. Both translate overloads go
 * through lookup, which needs the key in the English table before it prefers the locale's own
 * value. translate_count gets its text from count_variant, which tries the locale and then
 * English, and puts the number from written_count in place of the marker. A missing key is logged
 * and returned as the text, while a value of the wrong kind throws.
 */
#include "server/base/i18n/i18n.hpp"

#include "server/base/core/log.hpp"
#include "server/base/i18n/json_kind.hpp"
#include "server/base/i18n/local_count.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/base/i18n/pattern_match.hpp"
#include "server/base/i18n/plurals.hpp"
#include "server/base/text/numbers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <optional>

namespace I18n {
namespace {

constexpr std::string_view kEnglish = "en-US";

void warn_missing_key(std::string_view key) {
  Pavona::Core::log(Pavona::Core::LogLevel::Warn,
                    [key] { return "i18n: Missing translation key \"" + std::string(key) + "\""; });
}

// The text of a translation value; `pattern` names the member of a pattern-form value.
std::string_view as_text(const boost::json::value& value, std::string_view key, std::string_view pattern = {}) {
  if (!value.is_string()) {
    std::string where = "\"" + std::string(key) + "\"";
    if (!pattern.empty()) where += " for /" + std::string(pattern) + "/";
    throw TypeError("Translation " + where + " is " + kind_name(value) + ", not a text");
  }
  // This is a view into the table's value, valid only as long as that value is.
  return value.get_string();
}

// The marker must not be empty. The search goes on behind the inserted text, so a marker that is
// part of `with` is left alone and the loop still ends.
void replace_all(std::string& text, std::string_view marker, std::string_view with) {
  std::size_t at = text.find(marker);
  while (at != std::string::npos) {
    text.replace(at, marker.size(), with);
    at = text.find(marker, at + with.size());
  }
}

// The pattern form: each member's pattern is searched in the substitute text; the longest
// first match wins and a later member wins a tie.
std::string choose_by_pattern(const boost::json::object& variants, std::string_view key, std::string_view text) {
  std::string chosen;
  // Starting at 0 with >= below lets an empty match win when nothing longer does. Match lengths of
  // 2, 3 and 3 choose the third member; no match at all leaves the text empty.
  std::size_t best = 0;
  for (const auto& member : variants) {
    std::optional<std::size_t> length = first_match_length(member.key(), text);
    if (length && *length >= best) {
      // The kind is checked only for a member that takes the lead, so a value that is not a text
      // goes unnoticed while its pattern loses.
      chosen = as_text(member.value(), key, member.key());
      best = *length;
    }
  }
  return chosen;
}

// A null `text` means that no substitute was given; an empty one is still a substitute. Because
// English is checked first, a key found only in the locale's table counts as missing.
std::string lookup(std::string_view locale, std::string_view key, const std::string_view* text) {
  const boost::json::object* english = Pavona::LOCALE_TABLES.find(kEnglish);
  const boost::json::value* fallback = english != nullptr ? english->if_contains(key) : nullptr;
  if (fallback == nullptr) {
    warn_missing_key(key);
    return std::string(key);
  }

  // The English value stands unless the locale has a table and that table has the key.
  const boost::json::value* raw = fallback;
  if (locale != kEnglish) {
    if (const boost::json::object* table = Pavona::LOCALE_TABLES.find(locale)) {
      if (const boost::json::value* own = table->if_contains(key)) raw = own;
    }
  }

  std::string translation;
  if (raw->is_string()) {
    translation = raw->get_string();
  } else if (raw->is_object()) {
    // Without a substitute there is nothing to match the patterns against.
    if (text == nullptr) return {};
    translation = choose_by_pattern(raw->get_object(), key, *text);
  } else {
    throw Error("Invalid translation \"" + boost::json::serialize(*raw) + "\"");
  }

  // This also covers a text chosen by pattern: "`x` ago" with "3 days" becomes "3 days ago".
  if (text != nullptr) replace_all(translation, "`x`", *text);
  return translation;
}

// The locale's variant of a counted key for `count`, else its variant for one.
std::optional<std::string> counted_variant(const boost::json::object& table, std::string_view locale,
                                           std::string_view key, std::int64_t count) {
  thread_local std::string variant;  // kept from call to call: no allocation per count
  // A count of 5 tries the key with the suffix for 5, then with the suffix for 1; for a count of 1
  // both rounds try the same name.
  for (std::int64_t n : {count, std::int64_t{1}}) {
    variant.assign(key).append(Pavona::PLURAL_RESOLVER.get_suffix(locale, n));
    if (const boost::json::value* value = table.if_contains(variant)) {
      return std::string(as_text(*value, variant));
    }
  }
  return std::nullopt;
}

}  // namespace

// `locale` is the locale of the text the count goes into.
std::string written_count(std::string_view locale, std::int64_t count, NumberFormatting format) {
  switch (format) {
    case NumberFormatting::Grouped: return Pavona::number_with_separator(count);
    case NumberFormatting::Abbreviated: return Pavona::number_to_short_text(count);
    case NumberFormatting::LocalShort: return local_short_count(locale, count);
    case NumberFormatting::LocalGrouped: return local_grouped_count(locale, count);
    // This form is markup, so its result belongs in HTML and must not be escaped again.
    case NumberFormatting::CountSpan: return "<span id=\"count\">" + std::to_string(count) + "</span>";
    case NumberFormatting::Plain: break;
  }
  return std::to_string(count);
}

std::string translate(std::string_view locale, std::string_view key) { return lookup(locale, key, nullptr); }

std::string translate(std::string_view locale, std::string_view key, std::string_view text) {
  return lookup(locale, key, &text);
}

// `locale` is changed along with the table, because the result must name the locale whose text was
// found. That result is a view of the caller's argument or of kEnglish, so the argument's text
// must outlive it.
std::optional<CountVariant> count_variant(std::string_view locale, std::string_view key, std::int64_t count) {
  const boost::json::object* table = Pavona::LOCALE_TABLES.find(locale);
  if (table == nullptr) {
    locale = kEnglish;
    table = Pavona::LOCALE_TABLES.find(kEnglish);
  }

  std::optional<std::string> translation;
  if (table != nullptr) translation = counted_variant(*table, locale, key, count);
  // Reached with another locale whose table has neither variant. English then applies its own
  // plural rule to the count, as the suffixes of the two locales can differ.
  if (!translation && locale != kEnglish) {
    locale = kEnglish;
    if (const boost::json::object* english = Pavona::LOCALE_TABLES.find(kEnglish)) {
      translation = counted_variant(*english, kEnglish, key, count);
    }
  }
  if (!translation) return std::nullopt;
  return CountVariant{std::move(*translation), locale};
}

std::string translate_count(std::string_view locale, std::string_view key, std::int64_t count,
                            NumberFormatting format) {
  std::optional<CountVariant> variant = count_variant(locale, key, count);
  if (!variant) {
    warn_missing_key(key);
    return std::string(key);
  }
  // The number follows the variant's locale, not the requested one: an English text found for "de"
  // gets "22,111,847" with LocalGrouped, not "22.111.847".
  replace_all(variant->text, "{{count}}", written_count(variant->locale, count, format));
  // The text is a member of the optional and not a local variable itself, so without the move it
  // would be copied.
  return std::move(variant->text);
}

}  // namespace I18n
