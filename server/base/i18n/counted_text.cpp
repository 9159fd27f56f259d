/*
 * Writes one key's counted text for many counts while looking each variant up once. The
 * constructor resolves the plural rules of the locale and of English; append finds the count's
 * plural forms, takes the matching entry of variants_ or adds one through count_variant, and joins
 * the text around the written number. append is const yet fills variants_ without a lock, so
 * threads must not call it on one object at the same time.
 */
#include "server/base/i18n/counted_text.hpp"

#include "server/base/i18n/i18n.hpp"
#include "server/base/i18n/plurals.hpp"

#include <charconv>
#include <optional>

namespace I18n {

namespace {

using I18next::Plurals::PluralForms;

constexpr std::string_view kMarker = "{{count}}";

}  // namespace

// key_ is only a view, so the key's text must outlive this object, while the locale is copied.
CountedText::CountedText(std::string_view locale, CountKey key, NumberFormatting format)
    : locale_(locale),
      key_(key.text()),
      format_(format),
      own_rule_(static_cast<int>(Pavona::PLURAL_RESOLVER.get_plural_form(locale))),
      english_rule_(static_cast<int>(Pavona::PLURAL_RESOLVER.get_plural_form("en-US"))) {}

void CountedText::append(std::string& out, std::int64_t count) const {
  // translate_count's choice hangs on the count only through its plural form in the locale,
  // and, for an English variant (or none), its form in English.
  const std::string_view own = Pavona::PLURAL_RESOLVER.suffix(static_cast<PluralForms>(own_rule_), count);
  // Worked out at most once per call, and not at all when a variant of the locale itself matches
  // first.
  std::optional<std::string_view> english;
  auto english_form = [&] {
    if (!english) english = Pavona::PLURAL_RESOLVER.suffix(static_cast<PluralForms>(english_rule_), count);
    return *english;
  };
  const Variant* variant = nullptr;
  for (const Variant& kept : variants_) {
    if (kept.own_form != own) continue;
    // A variant from the locale's own table depends on the own form alone; an English one, or a
    // recorded absence, must match the English form as well.
    if ((kept.found && !kept.english) || kept.english_form == english_form()) {
      variant = &kept;
      break;
    }
  }
  if (!variant) {
    Variant made;
    made.own_form = own;
    made.english_form = english_form();
    if (std::optional<CountVariant> found = count_variant(locale_, key_, count)) {
      made.found = true;
      made.text = std::move(found->text);
      // The search resumes behind each marker, so the positions are ascending and do not overlap,
      // as the joining below needs.
      for (std::size_t at = made.text.find(kMarker); at != std::string::npos;
           at = made.text.find(kMarker, at + kMarker.size()))
        made.marks.push_back(at);
      made.english = found->locale != locale_;
    }
    variants_.push_back(std::move(made));
    variant = &variants_.back();
  }
  // The absence is kept too, which spares the search above, but each such count still logs the
  // missing key.
  if (!variant->found) {
    // translate_count's answer, with its warning.
    out += translate_count(locale_, key_, count, format_);
    return;
  }
  // The longest int64 takes 20 characters with its sign, so to_chars always has room.
  char digits[24];
  std::string written;
  std::string_view number;
  if (format_ == NumberFormatting::Plain) {
    number = std::string_view(digits, std::to_chars(digits, digits + sizeof digits, count).ptr - digits);
  } else {
    written = written_count(variant->english ? std::string_view("en-US") : std::string_view(locale_), count, format_);
    number = written;
  }
  const std::string& text = variant->text;
  std::size_t from = 0;
  // For "{{count}} views" the mark is 0: an empty piece and the number are appended, from becomes
  // 9, and " views" follows after the loop.
  for (const std::size_t at : variant->marks) {
    out.append(text.data() + from, at - from).append(number);
    from = at + kMarker.size();
  }
  out.append(text.data() + from, text.size() - from);
}

}  // namespace I18n
