#pragma once
// Plural rules: which variant of a counted text a language uses for a count.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace I18next::Plurals {

// The numbered plural rules. Each turns the absolute value of a count into an index 0 to 5;
// number 9 is never assigned to a language and does not exist.
enum class PluralForms : int {
  Rule1 = 1,
  Rule2,
  Rule3,
  Rule4,
  Rule5,
  Rule6,
  Rule7,
  Rule8,
  Rule10 = 10,
  Rule11,
  Rule12,
  Rule13,
  Rule14,
  Rule15,
  Rule16,
  Rule17,
  Rule18,
  Rule19,
  Rule20,
  Rule21,
  Rule22,
  Rule23,
  Rule24,
  Rule25,
  Rule26,
};

class Resolver {
 public:
  // With simplified suffixes (the server's choice) the two-form rules 1, 2, 12 and 17 write
  // "" and "_plural"; every other rule, and every rule without simplification, writes "_"
  // and the index.
  explicit Resolver(bool simplify_suffixes = true);

  // The rule of a locale's language: the locale up to its first "-" ("en-US" is "en"; an
  // underscore does not cut, "sr_Cyrl" stays whole), except "pt-PT", which has a rule of
  // its own. Languages without a rule of their own use Rule2.
  PluralForms get_plural_form(std::string_view locale) const;

  // The key suffix for a count in a locale: "", "_plural" or "_0" to "_5". The sign of the
  // count does not matter.
  std::string get_suffix(std::string_view locale, std::int64_t count) const;
  // The same for a rule get_plural_form gave.
  std::string_view suffix(PluralForms rule, std::int64_t count) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };

  std::unordered_map<std::string, PluralForms, Hash, std::equal_to<>> forms_;
  bool simplify_suffixes_;
};

}  // namespace I18next::Plurals

namespace Pavona {

// The process's plural-rule resolver, with simplified suffixes.
extern const I18next::Plurals::Resolver PLURAL_RESOLVER;

}  // namespace Pavona
