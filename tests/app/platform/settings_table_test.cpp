/*
 * Writes a defaults.json into a temporary folder, opens it as UserDefaults and reads it through
 * the Settings entries, so an entry's key, value type and fallback are checked together. The first
 * test stores usable values, and the second expects fallbacks from an empty object and from a file
 * of wrongly typed values. Both go through the fixture's stored(), which hands back a fresh
 * UserDefaults for the text it has just written.
 */
#include "app/platform/settings_table.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>

#include "tests/app/test_files.hpp"

namespace {

namespace Settings = Nimbrel::Platform::Settings;
using Nimbrel::Platform::read;
using Nimbrel::Platform::UserDefaults;

class SettingsTableTest : public ::testing::Test {
 protected:
  // create_directories accepts a folder that already exists, so a test may call this repeatedly,
  // as the loop over two texts below does.
  UserDefaults stored(const std::string& text) {
    std::filesystem::create_directories(file_.parent_path());
    NimbrelTest::writeText(file_, text);
    return UserDefaults(file_);
  }

  NimbrelTest::TempFolder folder_{"nimbrel-settings"};
  // Must stay below folder_: members are initialized in declaration order and this path is built
  // from it.
  const std::filesystem::path file_ = folder_ / "Nimbrel" / "defaults.json";
};

// A defaults file as the application has always written it: every setting reads its value under
// the key that file holds.
TEST_F(SettingsTableTest, AWrittenFileReadsUnderItsKeys) {
  const UserDefaults defaults = stored(R"({
    "appAppearance": "dark",
    "appLanguage": "japanese",
    "pendingChannelNotificationVideoID": "dQw4w9WgXcQ",
    "recentlyWatchedVideos": [{"id": "dQw4w9WgXcQ"}],
    "sidebarExpanded": false,
    "updaterAutomaticallyChecks": false,
    "updaterLastCheckTime": 1700000000,
    "videoAutoplayEnabled": false,
    "videoWatchTime.v1": [{"day": "2026-01-01"}]
  })");
  EXPECT_EQ(read(defaults, Settings::appAppearance), "dark");
  EXPECT_EQ(read(defaults, Settings::appLanguage), "japanese");
  EXPECT_EQ(read(defaults, Settings::pendingChannelNotificationVideoID), "dQw4w9WgXcQ");
  // Entry name and stored key differ here: watchHistory reads "recentlyWatchedVideos". The same
  // goes for updaterAutomaticChecks, updaterLastCheck, videoAutoplay and watchTime, so renaming an
  // entry must leave its key alone.
  EXPECT_EQ(read(defaults, Settings::watchHistory), boost::json::parse(R"([{"id": "dQw4w9WgXcQ"}])"));
  EXPECT_FALSE(read(defaults, Settings::sidebarExpanded));
  EXPECT_FALSE(read(defaults, Settings::updaterAutomaticChecks));
  EXPECT_EQ(read(defaults, Settings::updaterLastCheck), 1700000000);
  EXPECT_FALSE(read(defaults, Settings::videoAutoplay));
  EXPECT_EQ(read(defaults, Settings::watchTime), boost::json::parse(R"([{"day": "2026-01-01"}])"));
}

// Nothing stored, or a value of another kind, reads as the table's default.
TEST_F(SettingsTableTest, AMissingOrMistypedValueReadsAsTheDefault) {
  // Values are not converted between kinds: 0 for a boolean still reads as true, and the string
  // "1700000000" reads as 0.
  for (const char* text : {"{}", R"({"appAppearance": 1, "appLanguage": true, "sidebarExpanded": "no",
                                     "updaterAutomaticallyChecks": 0, "updaterLastCheckTime": "1700000000",
                                     "videoAutoplayEnabled": null, "pendingChannelNotificationVideoID": 7})"}) {
    const UserDefaults defaults = stored(text);
    EXPECT_EQ(read(defaults, Settings::appAppearance), "system") << text;
    EXPECT_EQ(read(defaults, Settings::appLanguage), "zhHans") << text;
    EXPECT_EQ(read(defaults, Settings::pendingChannelNotificationVideoID), std::nullopt) << text;
    EXPECT_EQ(read(defaults, Settings::watchHistory), std::nullopt) << text;
    EXPECT_TRUE(read(defaults, Settings::sidebarExpanded)) << text;
    EXPECT_TRUE(read(defaults, Settings::updaterAutomaticChecks)) << text;
    EXPECT_EQ(read(defaults, Settings::updaterLastCheck), 0) << text;
    EXPECT_TRUE(read(defaults, Settings::videoAutoplay)) << text;
  }
}

}  // namespace
