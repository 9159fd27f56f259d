/*
 * Chooses the key suffix for a counted text in two steps: a locale gives a numbered rule, then the
 * rule and the count give an index that is written as a suffix. The Resolver constructor fills the
 * map from language to rule out of the lists below, and get_plural_form reads it. suffix takes the
 * magnitude of the count, gets the index from index_for and spells it in the simplified or the
 * numbered form. get_suffix joins both steps.
 */
#include "server/base/i18n/plurals.hpp"

namespace I18next::Plurals {
namespace {

// Rules 1 to 4 cover many languages each; rule 2 also stands for every language not listed.
constexpr std::string_view kRule1Languages[] = {"ach", "ak", "am", "arn",   "br", "fa", "fil", "gun", "ln", "mfe",
                                                "mg",  "mi", "oc", "pt-PT", "tg", "tl", "ti",  "tr",  "uz", "wa"};
constexpr std::string_view kRule2Languages[] = {
    "af",  "an", "ast", "az", "bg",  "bn",  "ca",  "da", "de", "dev", "el", "en",  "eo", "et",  "eu",
    "fi",  "fo", "fur", "fy", "gl",  "gu",  "ha",  "hi", "hu", "hy",  "ia", "kk",  "kn", "ku",  "lb",
    "mai", "ml", "mn",  "mr", "nah", "nap", "nb",  "ne", "nl", "nn",  "no", "nso", "pa", "pap", "pms",
    "ps",  "rm", "sco", "se", "si",  "so",  "son", "sq", "sv", "sw",  "ta", "te",  "tk", "ur",  "yo"};
// Languages with a single form: the suffix is "_0" for any count.
constexpr std::string_view kRule3Languages[] = {"ay", "bo", "cgg", "ht", "id", "ja", "jbo", "ka", "km", "ko", "ky",
                                                "lo", "ms", "sah", "su", "th", "tt", "ug",  "vi", "wo", "zh"};
constexpr std::string_view kRule4Languages[] = {"be", "bs", "cnr", "dz", "ru", "uk"};

struct LanguageRule {
  std::string_view language;
  PluralForms rule;
};

// "pt" here serves "pt-BR" as well, while "pt-PT" is in the list of rule 1.
constexpr LanguageRule kSingleRules[] = {
    {"ar", PluralForms::Rule5},  {"cs", PluralForms::Rule6},  {"csb", PluralForms::Rule7},  {"cy", PluralForms::Rule8},
    {"ga", PluralForms::Rule10}, {"gd", PluralForms::Rule11}, {"he", PluralForms::Rule22},  {"is", PluralForms::Rule12},
    {"iw", PluralForms::Rule22}, {"jv", PluralForms::Rule13}, {"kw", PluralForms::Rule14},  {"lt", PluralForms::Rule15},
    {"lv", PluralForms::Rule16}, {"mk", PluralForms::Rule17}, {"mnk", PluralForms::Rule18}, {"mt", PluralForms::Rule19},
    {"or", PluralForms::Rule23}, {"pl", PluralForms::Rule7},  {"ro", PluralForms::Rule20},  {"sk", PluralForms::Rule6},
    {"sl", PluralForms::Rule21}, {"es", PluralForms::Rule26}, {"fr", PluralForms::Rule24},  {"hr", PluralForms::Rule25},
    {"it", PluralForms::Rule26}, {"pt", PluralForms::Rule24}, {"sr", PluralForms::Rule25},
};

// Both bounds are included.
bool between(std::uint64_t n, std::uint64_t low, std::uint64_t high) { return n >= low && n <= high; }

// d is the last digit and h the last two, for rules that go by how a number ends. The result
// indexes the six entries of kIndexed in suffix, so a new rule must stay within 0 to 5.
int index_for(PluralForms rule, std::uint64_t n) {
  const std::uint64_t d = n % 10;
  const std::uint64_t h = n % 100;
  // True for 1, 21 and 101, false for 11 and 111.
  const bool one_not_eleven = d == 1 && h != 11;
  switch (rule) {
    case PluralForms::Rule1: return n > 1 ? 1 : 0;
    case PluralForms::Rule2: return n != 1 ? 1 : 0;
    case PluralForms::Rule3: return 0;
    case PluralForms::Rule4:
      if (one_not_eleven) return 0;
      // The test on h takes out the teens: 22 gives 1, but 12 and 112 give 2.
      return between(d, 2, 4) && (h < 10 || h >= 20) ? 1 : 2;
    case PluralForms::Rule5:
      if (n == 0) return 0;
      if (n == 1) return 1;
      if (n == 2) return 2;
      // Goes by the last two digits: 103 gives 3, 111 gives 4, and 100 and 102 give 5.
      if (between(h, 3, 10)) return 3;
      return h >= 11 ? 4 : 5;
    case PluralForms::Rule6:
      if (n == 1) return 0;
      // Compares the whole number, not its last digit: 22 gives 2 here but 1 under rule 7.
      return between(n, 2, 4) ? 1 : 2;
    case PluralForms::Rule7:
      if (n == 1) return 0;
      return between(d, 2, 4) && (h < 10 || h >= 20) ? 1 : 2;
    case PluralForms::Rule8:
      if (n == 1) return 0;
      if (n == 2) return 1;
      return n == 8 || n == 11 ? 3 : 2;
    case PluralForms::Rule10:
      if (n == 1) return 0;
      if (n == 2) return 1;
      // 0 lands here as well, beside 3 to 6.
      if (n < 7) return 2;
      return n < 11 ? 3 : 4;
    case PluralForms::Rule11:
      if (n == 1 || n == 11) return 0;
      if (n == 2 || n == 12) return 1;
      return between(n, 3, 19) ? 2 : 3;
    case PluralForms::Rule12: return one_not_eleven ? 0 : 1;
    case PluralForms::Rule13: return n != 0 ? 1 : 0;
    case PluralForms::Rule14:
      if (n == 1) return 0;
      if (n == 2) return 1;
      return n == 3 ? 2 : 3;
    case PluralForms::Rule15:
      if (one_not_eleven) return 0;
      // Last digits 2 to 9 outside the teens: 25 gives 1, while 10, 15 and 20 give 2.
      return d >= 2 && (h < 10 || h >= 20) ? 1 : 2;
    case PluralForms::Rule16:
      if (one_not_eleven) return 0;
      return n != 0 ? 1 : 2;
    case PluralForms::Rule17: return n == 1 || one_not_eleven ? 0 : 1;
    case PluralForms::Rule18:
      if (n == 0) return 0;
      return n == 1 ? 1 : 2;
    case PluralForms::Rule19:
      if (n == 1) return 0;
      // 0 and 102 give 1; 101 passes both range tests and gives 3.
      if (n == 0 || between(h, 2, 10)) return 1;
      return between(h, 11, 19) ? 2 : 3;
    case PluralForms::Rule20:
      if (n == 1) return 0;
      return n == 0 || between(h, 1, 19) ? 1 : 2;
    case PluralForms::Rule21:
      // Index 0 is the catch-all here, not the form for one: 1 and 101 give 1, 5 gives 0.
      if (h == 1) return 1;
      if (h == 2) return 2;
      return h == 3 || h == 4 ? 3 : 0;
    case PluralForms::Rule22:
      if (n == 1) return 0;
      if (n == 2) return 1;
      // Tens above 10: 20 gives 2, while 0, 10 and 21 give 3.
      return d == 0 && n > 10 ? 2 : 3;
    case PluralForms::Rule23: return n != 1 ? 1 : 0;
    case PluralForms::Rule24:
      if (n < 2) return 0;
      // 0 is also divisible by a million, but the line above has already taken it. 1000000 gives
      // 1, 1500000 gives 2.
      return n % 1000000 == 0 ? 1 : 2;
    case PluralForms::Rule25:
      if (one_not_eleven) return 0;
      return between(d, 2, 4) && !between(h, 12, 14) ? 1 : 2;
    case PluralForms::Rule26:
      if (n == 1) return 0;
      // Must come before the next test, which 0 would pass and so get 1.
      if (n == 0) return 2;
      return n % 1000000 == 0 ? 1 : 2;
  }
  // Reached only by a value that is not one of the enumerators.
  return 0;
}

// These rules yield only the indexes 0 and 1, which is what lets two suffixes stand for them.
// Rules 13 and 23 also have two forms but keep "_0" and "_1".
bool has_simplified_suffixes(PluralForms rule) {
  return rule == PluralForms::Rule1 || rule == PluralForms::Rule2 || rule == PluralForms::Rule12 ||
         rule == PluralForms::Rule17;
}

}  // namespace

// emplace keeps an entry that is already there, so a language put in two lists would get the rule
// of the earlier loop.
Resolver::Resolver(bool simplify_suffixes) : simplify_suffixes_(simplify_suffixes) {
  for (std::string_view language : kRule1Languages) forms_.emplace(language, PluralForms::Rule1);
  for (std::string_view language : kRule2Languages) forms_.emplace(language, PluralForms::Rule2);
  for (std::string_view language : kRule3Languages) forms_.emplace(language, PluralForms::Rule3);
  for (std::string_view language : kRule4Languages) forms_.emplace(language, PluralForms::Rule4);
  for (const auto& single : kSingleRules) forms_.emplace(single.language, single.rule);
}

PluralForms Resolver::get_plural_form(std::string_view locale) const {
  std::string_view language = locale;
  // Without a "-", find gives npos and substr keeps the whole locale.
  if (locale != "pt-PT") language = locale.substr(0, locale.find('-'));
  auto it = forms_.find(language);
  return it == forms_.end() ? PluralForms::Rule2 : it->second;
}

// The view points to static text, so it stays valid after the resolver is gone.
std::string_view Resolver::suffix(PluralForms rule, std::int64_t count) const {
  static constexpr std::string_view kIndexed[] = {"_0", "_1", "_2", "_3", "_4", "_5"};
  if (rule == PluralForms::Rule3) return kIndexed[0];
  // Negating the most negative count overflows; its magnitude fits the unsigned type.
  std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  int index = index_for(rule, n);
  // For "en" (rule 2) a count of 1 gives "" and 0 gives "_plural"; for "fa" (rule 1) 0 gives ""
  // too.
  if (simplify_suffixes_ && has_simplified_suffixes(rule)) return index == 0 ? "" : "_plural";
  return kIndexed[index];
}

std::string Resolver::get_suffix(std::string_view locale, std::int64_t count) const {
  return std::string(suffix(get_plural_form(locale), count));
}

}  // namespace I18next::Plurals

namespace Pavona {

// Built during static initialisation, so static initialisers in other files cannot count on it
// being ready.
const I18next::Plurals::Resolver PLURAL_RESOLVER;

}  // namespace Pavona
