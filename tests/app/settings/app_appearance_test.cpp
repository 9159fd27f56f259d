/*
 * Checks how the stored appearance setting becomes one of three choices, through their raw texts
 * and titles, and that reading falls back to the system's appearance for a value that is missing,
 * unknown or of another type.
 */
#include "app/settings/app_appearance.hpp"

#include "app/platform/settings_table.hpp"
#include "tests/app/test_files.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel;

namespace {

TEST(AppAppearance, RawValuesAndTitlesInOrder) {
  std::vector<std::string> raws, titles;
  for (AppAppearance appearance : allAppAppearances()) {
    raws.emplace_back(rawValue(appearance));
    titles.emplace_back(title(appearance));
    EXPECT_EQ(appAppearanceFromRawValue(rawValue(appearance)), appearance);
  }
  EXPECT_EQ(raws, (std::vector<std::string>{"system", "light", "dark"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"跟随系统", "亮色", "暗色"}));
}

TEST(AppAppearance, AnythingButTheThreeRawValuesFollowsTheSystem) {
  const NimbrelTest::TempFolder folder("nimbrel-appearance");
  Platform::UserDefaults defaults(folder / "defaults.json");
  EXPECT_EQ(currentAppAppearance(defaults), AppAppearance::system);
  // The match is exact: a capital letter, a trailing space or an empty text is enough to miss it.
  for (const char* other : {"Dark", "dark ", "", "auto"}) {
    defaults.set(Platform::Settings::appAppearance.key, other);
    EXPECT_EQ(currentAppAppearance(defaults), AppAppearance::system) << other;
  }
  defaults.set(Platform::Settings::appAppearance.key, "dark");
  EXPECT_EQ(currentAppAppearance(defaults), AppAppearance::dark);
  // A boolean under the same key, which offers no text to compare.
  defaults.set(Platform::Settings::appAppearance.key, true);
  EXPECT_EQ(currentAppAppearance(defaults), AppAppearance::system);
}

}  // namespace
