#include "server/base/tables/caption_languages.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace {

TEST(CaptionLanguages, StartWithNoPreferenceAndEndWithZulu) {
  const auto& names = Pavona::Tables::CAPTION_LANGUAGE_NAMES;
  EXPECT_EQ(names.front(), "");
  EXPECT_EQ(names[1], "English");
  EXPECT_EQ(names[2], "English (auto-generated)");
  EXPECT_EQ(names[84], "Norwegian Bokmål");
  EXPECT_EQ(names.back(), "Zulu");
  std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), names.size());
}

}  // namespace
