/*
 * Checks the script that gives web pages the Lumet look, as generated text and without running it
 * in a browser. The whole script is compared with a golden file, while the icon part and the base
 * part are also tested alone. The icon part is built from a folder of SVG files and a table of
 * class names, so the tests vary the folder to see which rules remain. The base part depends on a
 * port held for the whole process, which a test that changes it must put back.
 */
#include "app/settings/lumet_web_theme.hpp"

#include "app/supervisor/service_ports.hpp"
#include "tests/app/test_files.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Nimbrel;

namespace {

const std::filesystem::path kIcons = std::filesystem::path(TestSupport::in_source("app/resources/Icons"));

// A file that can't be opened yields an empty string, not an error, so a missing golden file shows
// up as a difference in the comparison.
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The script of the bundle's icons, byte for byte. After a deliberate change of the script
// or of an icon, write the new one with NIMBREL_UPDATE_GOLDEN=1 and look at the difference.
TEST(LumetWebTheme, ScriptEqualsTheGoldenFile) {
  const std::filesystem::path golden =
      std::filesystem::path(TestSupport::in_source("tests/app/settings/golden")) / "web_theme_script.js";
  const std::string script = LumetWebTheme::script(kIcons);
  // Any value of the variable switches this on, even "0". The temporary stream is closed at the
  // end of the statement, so the comparison below already reads the new file and passes in an
  // updating run.
  if (std::getenv("NIMBREL_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << script;
  EXPECT_EQ(script, readFile(golden));
}

TEST(LumetWebTheme, EveryIconOfTheTableIsInTheBundle) {
  // Table entries name an icon without its extension, and several classes may share one icon.
  for (const auto& [className, icon] : LumetWebTheme::iconTable)
    EXPECT_TRUE(std::filesystem::exists(kIcons / (std::string(icon) + ".svg"))) << className;
}

TEST(LumetWebTheme, AMissingIconLeavesOutTheRulesOfItsClassesOnly) {
  const NimbrelTest::TempFolder folder("nimbrel-web-theme");
  // Copies the bundle without plus.svg, the icon behind both add classes checked below.
  for (const auto& entry : std::filesystem::directory_iterator(kIcons))
    if (entry.path().stem() != "plus") std::filesystem::copy(entry.path(), folder.path());
  const std::string script = LumetWebTheme::iconScript(folder.path());
  EXPECT_EQ(script.find(".ion-ios-add:before"), std::string::npos);
  EXPECT_EQ(script.find(".ion-md-add:before"), std::string::npos);
  // The others stay, in the table's order.
  std::size_t last = 0;
  for (const auto& [className, icon] : LumetWebTheme::iconTable) {
    if (icon == "plus") continue;
    // The ":before" ending keeps a class from matching inside a longer class name that starts the
    // same way.
    const std::size_t at = script.find("." + std::string(className) + ":before");
    ASSERT_NE(at, std::string::npos) << className;
    // Each rule has to start after the one before it, which proves the order as well as the
    // presence.
    EXPECT_GT(at, last) << className;
    last = at;
  }
}

TEST(LumetWebTheme, WithoutIconsTheIconScriptAppendsNothing) {
  const NimbrelTest::TempFolder folder("nimbrel-web-theme-empty");
  // Even with no icons the result is a complete statement that appends an empty string, so it can
  // be run like any other.
  EXPECT_EQ(LumetWebTheme::iconScript(folder.path()),
            "\n(() => { const style = document.getElementById('tessary-lumet-theme'); "
            "if (style) style.textContent += \"\"; })();");
}

TEST(LumetWebTheme, BaseScriptTestsTheOriginAndTheEmbedPath) {
  const std::string base = LumetWebTheme::baseScript();
  EXPECT_NE(base.find("location.origin !== 'http://127.0.0.1:38473'"), std::string_view::npos);
  EXPECT_NE(base.find("location.pathname.startsWith('/embed/')"), std::string_view::npos);
  EXPECT_NE(base.find("#toggle_theme{display:none!important}"), std::string_view::npos);
}

// The origin is that of the supervisor's web server, whichever port it settled on.
TEST(LumetWebTheme, BaseScriptTestsTheSupervisorsOrigin) {
  Nimbrel::setPavonaPort(40123);
  const std::string base = LumetWebTheme::baseScript();
  // Restored before the expectation, from the default of ServicePorts, because the other tests in
  // this process expect port 38473 in the script. The text to check was already taken above.
  Nimbrel::setPavonaPort(Nimbrel::ServicePorts{}.pavona);
  EXPECT_NE(base.find("location.origin !== 'http://127.0.0.1:40123'"), std::string::npos);
}

}  // namespace
