/*
 * Checks that the locale table keeps its codes unique and its sampled entries in place, and that
 * lookup matches a code exactly.
 */
#include "server/base/i18n/locale_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace {

using Pavona::LOCALE_NAMES;

TEST(LocaleNames, FiftyFiveDistinctCodesInTheirFixedOrder) {
  std::set<std::string_view> codes;
  for (const auto& locale : LOCALE_NAMES) codes.insert(locale.code);
  EXPECT_EQ(codes.size(), 55u);

  // Samples at both ends and in between show an entry inserted or removed before them as a shifted
  // code.
  EXPECT_EQ(LOCALE_NAMES.front().code, "ar");
  EXPECT_EQ(LOCALE_NAMES.front().name, "العربية");
  EXPECT_EQ(LOCALE_NAMES[10].code, "en-US");
  EXPECT_EQ(LOCALE_NAMES[10].name, "English");
  EXPECT_EQ(LOCALE_NAMES[30].code, "lmo");
  EXPECT_EQ(LOCALE_NAMES[46].code, "sr_Cyrl");
  EXPECT_EQ(LOCALE_NAMES[46].name, "Српски (ћирилица)");
  EXPECT_EQ(LOCALE_NAMES.back().code, "zh-TW");
  EXPECT_EQ(LOCALE_NAMES.back().name, "漢語");
}

TEST(LocaleNames, CodesAreFoundOnlyAsWritten) {
  const Pavona::LocaleName* found = Pavona::find_locale_name("hu-HU");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Magyar Nyelv");
  // A near match gives null: no shortened code, other letter case or dash for underscore.
  EXPECT_EQ(Pavona::find_locale_name("hu"), nullptr);
  EXPECT_EQ(Pavona::find_locale_name("en-us"), nullptr);
  EXPECT_EQ(Pavona::find_locale_name("sr-Cyrl"), nullptr);
}

}  // namespace
