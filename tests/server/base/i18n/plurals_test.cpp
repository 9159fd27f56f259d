/*
 * Pins down how a locale and a count become the suffix that is put after a translation key. The
 * suffix rows run through the shared Pavona::PLURAL_RESOLVER and show what each rule answers,
 * while a second table shows which rule each interface locale gets. The two complement each other,
 * since different rules can agree on a given count. The remaining tests cover how a locale code is
 * reduced to a language, and a separate Resolver built with simplification turned off.
 */
#include "server/base/i18n/plurals.hpp"

#include "server/base/i18n/locale_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>

namespace {

using I18next::Plurals::PluralForms;
using I18next::Plurals::Resolver;

// One expectation: want is the complete suffix, including its underscore, not just the index of
// the form.
struct SuffixCase {
  std::string locale;
  // Must stay 64 bits wide, because two rows use the smallest and largest std::int64_t values.
  std::int64_t count;
  std::string want;
};

// Lets gtest describe a failing row in readable form, such as: ru 21 -> "_0".
std::ostream& operator<<(std::ostream& out, const SuffixCase& c) {
  // The quotes make an empty suffix visible in the output.
  return out << c.locale << " " << c.count << " -> \"" << c.want << "\"";
}

// Adds no state of its own. The separate type is what ties the rows instantiated under Rules to
// the single test body below.
class PluralSuffix : public testing::TestWithParam<SuffixCase> {};

// The rows sit where a rule changes its answer. For ru, 1 and 21 give "_0", but 11 and 111 give
// "_2", so the last two digits count and not just the last one. For fr, 1000000 has a form of its
// own, "_1", while the largest 64-bit value ends in 775807, is no whole number of millions, and
// gives "_2". The smallest value has no positive counterpart in std::int64_t, so a plain negation
// to drop its sign would overflow; its digits end in 08, which for ru means "_2".
TEST_P(PluralSuffix, FollowsTheLanguagesRule) {
  // The number in a suffix is the index of a form within the rule, not the count. For sl, 1 gives
  // "_1", 2 gives "_2", 3 and 4 give "_3", and 5 gives "_0". A translation file must therefore use
  // the index its own rule produces, and an index can be skipped for ordinary counts: fr goes from
  // "_0" at 1 to "_2" at 2.
  EXPECT_EQ(Pavona::PLURAL_RESOLVER.get_suffix(GetParam().locale, GetParam().count), GetParam().want);
}

// One row per count that reaches a different branch of the rule.
INSTANTIATE_TEST_SUITE_P(Rules, PluralSuffix,
                         testing::ValuesIn(std::vector<SuffixCase>{
                             // 1: simplified, 0 and 1 are singular
                             {"tr", 0, ""},
                             {"tr", 1, ""},
                             {"tr", 2, "_plural"},
                             {"pt-PT", 0, ""},
                             {"pt-PT", 2, "_plural"},
                             // 2: simplified; the sign is ignored
                             {"en-US", 1, ""},
                             {"en-US", 0, "_plural"},
                             {"en-US", 2, "_plural"},
                             {"en-US", -1, ""},
                             {"en-US", -2, "_plural"},
                             {"lmo", 1, ""},
                             {"lmo", 5, "_plural"},
                             {"sr_Cyrl", 2, "_plural"},
                             // 3: always "_0"
                             {"ja", 0, "_0"},
                             {"ja", 1, "_0"},
                             {"zh-CN", 7, "_0"},
                             // 4
                             {"ru", 1, "_0"},
                             {"ru", 21, "_0"},
                             {"ru", 2, "_1"},
                             {"ru", 3, "_1"},
                             {"ru", 4, "_1"},
                             {"ru", 22, "_1"},
                             {"ru", 5, "_2"},
                             {"ru", 11, "_2"},
                             {"ru", 12, "_2"},
                             {"ru", 111, "_2"},
                             {"uk", 0, "_2"},
                             // 5
                             {"ar", 0, "_0"},
                             {"ar", 1, "_1"},
                             {"ar", 2, "_2"},
                             {"ar", 3, "_3"},
                             {"ar", 110, "_3"},
                             {"ar", 11, "_4"},
                             {"ar", 99, "_4"},
                             {"ar", 100, "_5"},
                             {"ar", 102, "_5"},
                             // 6
                             {"cs", 1, "_0"},
                             {"cs", 4, "_1"},
                             {"cs", 0, "_2"},
                             {"sk", 22, "_2"},
                             // 7
                             {"pl", 1, "_0"},
                             {"pl", 22, "_1"},
                             {"pl", 12, "_2"},
                             {"pl", 21, "_2"},
                             {"csb", 3, "_1"},
                             // 8
                             {"cy", 1, "_0"},
                             {"cy", 2, "_1"},
                             {"cy", 3, "_2"},
                             {"cy", 8, "_3"},
                             {"cy", 11, "_3"},
                             {"cy", 0, "_2"},
                             // 10
                             {"ga", 1, "_0"},
                             {"ga", 2, "_1"},
                             {"ga", 0, "_2"},
                             {"ga", 6, "_2"},
                             {"ga", 7, "_3"},
                             {"ga", 10, "_3"},
                             {"ga", 11, "_4"},
                             // 11
                             {"gd", 11, "_0"},
                             {"gd", 12, "_1"},
                             {"gd", 19, "_2"},
                             {"gd", 20, "_3"},
                             {"gd", 0, "_3"},
                             // 12: simplified
                             {"is", 1, ""},
                             {"is", 21, ""},
                             {"is", 11, "_plural"},
                             {"is", 2, "_plural"},
                             // 13
                             {"jv", 0, "_0"},
                             {"jv", 1, "_1"},
                             // 14
                             {"kw", 1, "_0"},
                             {"kw", 2, "_1"},
                             {"kw", 3, "_2"},
                             {"kw", 0, "_3"},
                             {"kw", 4, "_3"},
                             // 15
                             {"lt", 1, "_0"},
                             {"lt", 11, "_2"},
                             {"lt", 2, "_1"},
                             {"lt", 9, "_1"},
                             {"lt", 10, "_2"},
                             {"lt", 12, "_2"},
                             // 16
                             {"lv", 21, "_0"},
                             {"lv", 11, "_1"},
                             {"lv", 0, "_2"},
                             // 17: simplified
                             {"mk", 1, ""},
                             {"mk", 11, "_plural"},
                             {"mk", 21, ""},
                             {"mk", 2, "_plural"},
                             // 18
                             {"mnk", 0, "_0"},
                             {"mnk", 1, "_1"},
                             {"mnk", 2, "_2"},
                             // 19
                             {"mt", 1, "_0"},
                             {"mt", 0, "_1"},
                             {"mt", 102, "_1"},
                             {"mt", 111, "_2"},
                             {"mt", 20, "_3"},
                             // 20
                             {"ro", 1, "_0"},
                             {"ro", 0, "_1"},
                             {"ro", 19, "_1"},
                             {"ro", 101, "_1"},
                             {"ro", 20, "_2"},
                             // 21
                             {"sl", 1, "_1"},
                             {"sl", 101, "_1"},
                             {"sl", 2, "_2"},
                             {"sl", 3, "_3"},
                             {"sl", 4, "_3"},
                             {"sl", 5, "_0"},
                             {"sl", 0, "_0"},
                             // 22
                             {"he", 1, "_0"},
                             {"he", 2, "_1"},
                             {"he", 20, "_2"},
                             {"he", 10, "_3"},
                             {"he", 0, "_3"},
                             {"iw", 2, "_1"},
                             // 23: same formula as 2, never simplified
                             {"or", 1, "_0"},
                             {"or", 2, "_1"},
                             {"or", 0, "_1"},
                             // 24
                             {"fr", 0, "_0"},
                             {"fr", 1, "_0"},
                             {"fr", 2, "_2"},
                             {"fr", 1000000, "_1"},
                             {"pt", 2000000, "_1"},
                             {"pt-BR", 0, "_0"},
                             {"pt-BR", 1, "_0"},
                             {"pt-BR", 2, "_2"},
                             // 25
                             {"hr", 1, "_0"},
                             {"hr", 11, "_2"},
                             {"hr", 3, "_1"},
                             {"hr", 13, "_2"},
                             {"sr", 24, "_1"},
                             // 26
                             {"es", 1, "_0"},
                             {"es", 0, "_2"},
                             {"es", 1000000, "_1"},
                             {"it", 5, "_2"},
                             // counts at the ends of the 64-bit range
                             {"ru", std::numeric_limits<std::int64_t>::min(), "_2"},
                             {"fr", std::numeric_limits<std::int64_t>::max(), "_2"},
                         }));

// Related codes can have different rules, which is why each one is listed: pt and pt-BR use 24 but
// pt-PT uses 1, and sr uses 25 but sr_Cyrl uses 2. A locale added to LOCALE_NAMES needs an entry
// here as well.
TEST(PluralForms, EveryInterfaceLocaleResolvesToItsRule) {
  const std::map<std::string, int> want = {
      {"ar", 5},  {"be", 4},    {"bg", 2},    {"bn", 2},  {"ca", 2},  {"cs", 6},     {"cy", 8},      {"da", 2},
      {"de", 2},  {"el", 2},    {"en-US", 2}, {"eo", 2},  {"es", 26}, {"et", 2},     {"eu", 2},      {"fa", 1},
      {"fi", 2},  {"fr", 24},   {"gl", 2},    {"gsw", 2}, {"he", 22}, {"hi", 2},     {"hr", 25},     {"hu-HU", 2},
      {"hy", 2},  {"id", 3},    {"is", 12},   {"it", 26}, {"ja", 3},  {"ko", 3},     {"lmo", 2},     {"lt", 15},
      {"lv", 16}, {"nb-NO", 2}, {"nl", 2},    {"pl", 7},  {"pt", 24}, {"pt-BR", 24}, {"pt-PT", 1},   {"ro", 20},
      {"ru", 4},  {"si", 2},    {"sk", 6},    {"sl", 21}, {"sq", 2},  {"sr", 25},    {"sr_Cyrl", 2}, {"sv-SE", 2},
      {"ta", 2},  {"tr", 1},    {"uk", 4},    {"uz", 1},  {"vi", 3},  {"zh-CN", 3},  {"zh-TW", 3}};
  // Equal sizes, together with the lookup of each code below, make the two lists match. Without
  // this check, an entry left here for a locale no longer offered would go unnoticed. A code
  // written twice above is stored once, so it would also show up as a wrong size.
  ASSERT_EQ(want.size(), Pavona::LOCALE_NAMES.size());
  for (const auto& locale : Pavona::LOCALE_NAMES) {
    std::string code(locale.code);
    // Comes before want.at(code), which would throw for an unlisted locale. This way the failure
    // names the code.
    ASSERT_TRUE(want.contains(code)) << code;
    // Compares the enumerator's numeric value, so the PluralForms enumerators must keep the
    // numbers used in the table: ru expects 4, the value of Rule4. Renumbering them breaks this
    // test even if the suffixes stay right.
    EXPECT_EQ(static_cast<int>(Pavona::PLURAL_RESOLVER.get_plural_form(code)), want.at(code)) << code;
  }
}

// The suffix depends on the language rather than the region, so a regional code without a rule of
// its own gets that of its language, as ru-RU gets the rule of ru.
TEST(PluralForms, LanguageIsTheLocaleUpToItsFirstDash) {
  const Resolver& resolver = Pavona::PLURAL_RESOLVER;
  EXPECT_EQ(resolver.get_plural_form("ru-RU"), PluralForms::Rule4);
  // The special rule of pt-PT applies to that exact code only. With something more after it, the
  // code is cut at the first dash to pt, which has Rule24, and not at the last dash, which would
  // leave pt-PT and its Rule1.
  EXPECT_EQ(resolver.get_plural_form("pt-PT-x"), PluralForms::Rule24);
  // An underscore does not end the language. The code is looked up whole and gets Rule2, where sr
  // alone would get Rule25.
  EXPECT_EQ(resolver.get_plural_form("sr_Cyrl"), PluralForms::Rule2);
  EXPECT_EQ(resolver.get_plural_form(""), PluralForms::Rule2);
  // A language without a rule of its own falls back to Rule2 and raises no error, so a mistyped
  // code shows up only as a wrong plural.
  EXPECT_EQ(resolver.get_plural_form("xx"), PluralForms::Rule2);
  EXPECT_EQ(resolver.get_plural_form("dev"), PluralForms::Rule2);
}

// Simplification replaces the index by a bare key or "_plural" for rules with just a singular and
// a plural. With it off, the index itself is written: en with 1 is form 0 and gives "_0", en with
// 2 is form 1 and gives "_1".
TEST(PluralForms, WithoutSimplificationEveryRuleWritesItsIndex) {
  // A local resolver, so the shared one keeps its simplified suffixes, on which the rows above
  // depend.
  Resolver plain(false);
  EXPECT_EQ(plain.get_suffix("en", 1), "_0");
  EXPECT_EQ(plain.get_suffix("en", 2), "_1");
  // Icelandic treats 11 as plural although it ends in 1, hence index 1. The shared resolver gives
  // "_plural" for the same input.
  EXPECT_EQ(plain.get_suffix("is", 11), "_1");
  // Japanese has a single form and is not simplified, so the result is the same in both modes.
  EXPECT_EQ(plain.get_suffix("ja", 4), "_0");
}

}  // namespace
