/*
 * Checks the script injected into the player page: how its opening lines are composed, how icon
 * placeholders and string catalogues become JavaScript text, and how the base script is read from
 * a resource folder. The composing and escaping checks work on literals in memory. The others go
 * through files, either a temporary folder made for the test or the resources in the source tree,
 * so the icon check also depends on the real script and icons there.
 */
#include "app/player/player_skin.hpp"

#include "app/platform/settings_table.hpp"

#include <gtest/gtest.h>

#include "tests/app/test_files.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <fstream>

namespace PlayerSkin = Nimbrel::PlayerSkin;
using Nimbrel::AppLanguage;

namespace {

TEST(PlayerSkin, FirstLinesCarryTheLanguageAndTheStrings) {
  EXPECT_EQ(PlayerSkin::compose(AppLanguage::german, R"({"de":{"a":"b"}})", "run();"),
            "window.tessaryLanguage = 'de';\nwindow.tessaryAdditionalStrings = {\"de\":{\"a\":\"b\"}};\nrun();");
}

TEST(PlayerSkin, UnknownOrMissingStoredLanguageGivesSimplifiedChinese) {
  NimbrelTest::TempFolder folder;
  Nimbrel::Platform::UserDefaults defaults(folder / "defaults.json");
  EXPECT_TRUE(PlayerSkin::script(defaults).starts_with("window.tessaryLanguage = 'zh-Hans';\n"));
  defaults.set(Nimbrel::Platform::Settings::appLanguage.key, "french");
  EXPECT_TRUE(PlayerSkin::script(defaults).starts_with("window.tessaryLanguage = 'zh-Hans';\n"));
  defaults.set(Nimbrel::Platform::Settings::appLanguage.key, "thai");
  EXPECT_TRUE(PlayerSkin::script(defaults).starts_with("window.tessaryLanguage = 'th';\n"));
}

TEST(PlayerSkin, EveryQuotedPlaceholderIsReplacedAndLookalikesAreLeft) {
  std::string script = "a('__FIGMA_SETTINGS__'); b('__FIGMA_SETTINGS__'); c(__FIGMA_SETTINGS__); d('__FIGMA_NONE__');";
  // The callback gets a file name, not the placeholder: __FIGMA_SETTINGS__ asks for
  // "player-settings". Returning nullopt leaves the quoted placeholder as it stood.
  std::string out = PlayerSkin::substituteIcons(script, [](std::string_view file) -> std::optional<std::string> {
    if (file == "player-settings") return std::string("<svg a=\"1\">\\ /\n</svg>");
    return std::nullopt;
  });
  EXPECT_EQ(out,
            "a(\"<svg a=\\\"1\\\">\\\\ \\/\\n<\\/svg>\"); b(\"<svg a=\\\"1\\\">\\\\ \\/\\n<\\/svg>\"); "
            "c(__FIGMA_SETTINGS__); d('__FIGMA_NONE__');");
}

TEST(PlayerSkin, StringLiteralsEscapeWhatAScriptStringMust) {
  // The length 10 is needed because the text ends in a NUL, which a plain C string would drop.
  EXPECT_EQ(PlayerSkin::jsonStringLiteral(std::string("a\"b\\c/d\x01\t\0", 10)),
            "\"a\\\"b\\\\c\\/d\\u0001\\t\\u0000\"");
  // Keys come out sorted, so "a/b" precedes the Chinese key although it was given second.
  EXPECT_EQ(PlayerSkin::catalogsJSON({{"ko", {{"设置", "설정"}, {"a/b", "c"}}}}),
            R"({"ko":{"a\/b":"c","设置":"설정"}})");
}

TEST(PlayerSkin, TheBundlesScriptHasEveryIconFilledIn) {
  auto base = PlayerSkin::baseScript(std::filesystem::path(NIMBREL_SOURCE_DIR) / "app/resources");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->find("'__FIGMA_"), std::string::npos);
  EXPECT_NE(base->find("\"<svg"), std::string::npos);
  EXPECT_NE(base->find("window.tessarySeekTo"), std::string::npos);
}

TEST(PlayerSkin, MissingScriptGivesNothing) {
  NimbrelTest::TempFolder folder;
  EXPECT_EQ(PlayerSkin::baseScript(folder.path()), std::nullopt);
  // These two bytes can't occur in UTF-8, so a file that exists but isn't valid text counts as
  // missing.
  std::ofstream(folder / "PlayerSkin.js") << "\xff\xfe";
  EXPECT_EQ(PlayerSkin::baseScript(folder.path()), std::nullopt);
}

}  // namespace
