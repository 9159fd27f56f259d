#pragma once
// A counted text of one locale, looked up once for a page that writes it for many counts (the
// views of a list's cards): the variants found are kept by the plural forms that chose them, so
// a count costs its plural rule and its digits.
#include "server/base/i18n/lookup_types.hpp"
#include "server/base/i18n/text_key.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace I18n {

class CountedText {
 public:
  CountedText(std::string_view locale, CountKey key, NumberFormatting format);

  // Appends what translate_count(locale, key, count, format) gives.
  void append(std::string& out, std::int64_t count) const;
  const std::string& locale() const { return locale_; }

 private:
  // The variant of the counts whose plural forms in the locale and in English are these.
  struct Variant {
    std::string_view own_form;
    std::string_view english_form;
    bool found = false;
    std::string text;
    std::vector<std::size_t> marks;  // where "{{count}}" stands in the text
    bool english = false;            // the English variant: the count takes the English number form
  };

  std::string locale_;
  std::string_view key_;
  NumberFormatting format_;
  int own_rule_;
  int english_rule_;
  mutable std::vector<Variant> variants_;
};

}  // namespace I18n
