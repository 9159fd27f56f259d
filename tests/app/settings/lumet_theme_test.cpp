/*
 * Pins the Lumet palette at three levels: the colour objects, rules that hold across the whole
 * palette, and the GTK colour definitions generated from it. The table rows compare a colour's
 * name and its two resolved CSS values with literals written out here. The last test goes the
 * other way: it reads two of the views' sheets from the source tree, collects the colour names
 * they use and looks each one up in the text from lumetColorDefinitions. A renamed or dropped
 * colour therefore fails here, not as a missing colour on screen.
 */
#include "app/settings/lumet_theme.hpp"

#include "app/settings/lumet_style_sheet.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace Nimbrel;

namespace {

// The row holds a pointer, so building the parameters takes just the address of a static colour.
// Its value is read when the test body runs, which keeps the table independent of the order in
// which statics are initialised.
struct Palette {
  const AdaptiveColor* color;
  std::string name;
  std::string light;
  std::string dark;
};

// GoogleTest finds this overload through the argument's type and prints the row's name in failures
// in place of a dump of its bytes.
void PrintTo(const Palette& p, std::ostream* out) { *out << p.name; }

class PaletteRows : public ::testing::TestWithParam<Palette> {};

TEST_P(PaletteRows, HasItsValueInEachAppearance) {
  EXPECT_EQ(GetParam().color->name, GetParam().name);
  EXPECT_EQ(GetParam().color->resolve(false).css(), GetParam().light);
  EXPECT_EQ(GetParam().color->resolve(true).css(), GetParam().dark);
}

// Opaque colours are expected as six-digit hex and translucent ones as rgba(). The tint row shows
// both: 210,210,215 at 0.64 in the light, #333333 in the dark.
INSTANTIATE_TEST_SUITE_P(
    Colors, PaletteRows,
    ::testing::Values(Palette{&LumetTheme::sidebar, "LumetSidebar", "#f5f5f5", "#1e1e1e"},
                      Palette{&LumetTheme::canvas, "LumetCanvas", "#ffffff", "#2a2a2c"},
                      Palette{&LumetTheme::base, "LumetBase", "#fafafc", "#2a2a2c"},
                      Palette{&LumetTheme::recessed, "LumetRecessed", "#f5f5f7", "#272729"},
                      Palette{&LumetTheme::tint, "LumetTint", "rgba(210,210,215,0.64)", "#333333"},
                      Palette{&LumetTheme::line, "LumetLine", "#e0e0e0", "#333333"},
                      Palette{&LumetTheme::text, "LumetText", "#1d1d1f", "#ffffff"},
                      Palette{&LumetTheme::subtle, "LumetSubtle", "#7a7a7a", "#cccccc"},
                      Palette{&LumetTheme::focus, "LumetFocus", "#1d1d1f", "#ffffff"},
                      Palette{&LumetTheme::placeholder, "LumetPlaceholder", "#f5f5f7", "#272729"},
                      Palette{&LumetTheme::skeleton, "LumetSkeleton", "#f0f0f0", "#272729"},
                      Palette{&LumetTheme::skeletonHighlight, "LumetSkeletonHighlight", "#fafafc", "#2a2a2c"},
                      Palette{&LumetTheme::selectedShortcut, "LumetSelectedShortcut", "#d2d2d7", "#252527"},
                      Palette{&LumetTheme::link, "LumetLink", "#065fd4", "#3ea6ff"}));

TEST(LumetTheme, TintIsTranslucentOnlyInTheLight) {
  EXPECT_DOUBLE_EQ(LumetTheme::tint.light.alpha, 0.64);
  EXPECT_EQ(LumetTheme::tint.dark, Rgba::hex(0x333333));
  for (const AdaptiveColor* color : LumetTheme::allAdaptive) {
    // The comparison is by address, so allAdaptive has to point at the theme's own objects. A copy
    // of tint in that list would not be skipped and would fail the alpha check with 0.64.
    if (color == &LumetTheme::tint) continue;
    EXPECT_EQ(color->light.alpha, 1) << color->name;
    EXPECT_EQ(color->dark.alpha, 1) << color->name;
  }
}

// These colours have one value for both appearances, so css() is called on them directly, with no
// resolve step.
TEST(LumetTheme, FixedColors) {
  EXPECT_EQ(LumetTheme::brand.css(), "#e60a1f");
  EXPECT_EQ(LumetTheme::ink.css(), "#1d1d1f");
  EXPECT_EQ(LumetTheme::bodyOnDark.css(), "#ffffff");
  EXPECT_EQ(LumetTheme::surfaceBlack.css(), "#000000");
}

// The palette's named colours, and every colour the views' rules name defined in both
// appearances (GTK draws an undefined one as nothing and only warns).
TEST(LumetStyleSheet, DefinesEveryColourTheRulesNameWithTheAppearancesValue) {
  const std::string light = lumetColorDefinitions(false);
  const std::string dark = lumetColorDefinitions(true);
  // The semicolon belongs to the searched text, so the value has to match up to its end and not
  // just begin the same way.
  EXPECT_NE(light.find("@define-color lumet_canvas #ffffff;"), std::string::npos);
  EXPECT_NE(dark.find("@define-color lumet_canvas #2a2a2c;"), std::string::npos);
  EXPECT_NE(light.find("@define-color lumet_skeleton_highlight #fafafc;"), std::string::npos);
  EXPECT_NE(light.find("@define-color lumet_chrome #f5f5f5;"), std::string::npos);
  EXPECT_NE(dark.find("@define-color lumet_chrome #1e1e1e;"), std::string::npos);
  EXPECT_NE(dark.find("@define-color settings_segment_selected rgba(255,255,255,0.14);"), std::string::npos);
  EXPECT_NE(light.find("@define-color settings_segment_selected #ffffff;"), std::string::npos);
  // Both title bar materials in either appearance: a window may follow the other one.
  for (const std::string& palette : {light, dark}) {
    EXPECT_NE(palette.find("@define-color lumet_chrome_light #f5f5f5;"), std::string::npos);
    EXPECT_NE(palette.find("@define-color lumet_chrome_dark #1e1e1e;"), std::string::npos);
  }
  // Only colours: the rules are the views' own.
  std::istringstream lines(light);
  // With a start position of 0, rfind can match at the start of the line and nowhere else, so this
  // is a prefix test. A blank line fails it too.
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("@define-color ", 0), 0u) << line;

  for (const char* sheet : {"app/views/resources/theme.css", "app/views/resources/detail_page.css"}) {
    std::ifstream file(TestSupport::in_source(sheet));
    // Stops the test at a sheet that can't be opened, since an empty text would have no names to
    // check.
    ASSERT_TRUE(file) << sheet;
    const std::string rules((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t named = 0;
    // Visits every "@" in the sheet. The search resumes one character further on, also after a
    // continue, so the loop always advances.
    for (std::size_t at = rules.find('@'); at != std::string::npos; at = rules.find('@', at + 1)) {
      // This is the one at-rule the scan knows. Any other, such as @media, would be taken for a
      // colour name and fail the lookups below, so a sheet that starts using one needs an
      // exception here.
      if (rules.compare(at, 10, "@keyframes") == 0) continue;
      // The name runs to the first character that is neither alphanumeric nor an underscore. For
      // "@lumet_canvas;" with the "@" at 10, end moves from 11 to 23 and the name is the 12
      // characters between.
      std::size_t end = at + 1;
      while (end < rules.size() && (std::isalnum(static_cast<unsigned char>(rules[end])) || rules[end] == '_')) ++end;
      if (end == at + 1) continue;  // an "@" of a comment
      const std::string name = rules.substr(at + 1, end - at - 1);
      ++named;
      // The space after the name makes it match whole: without it, lumet_chrome would be found
      // inside lumet_chrome_light even if its own definition were gone.
      EXPECT_NE(light.find("@define-color " + name + " "), std::string::npos) << sheet << ": " << name;
      EXPECT_NE(dark.find("@define-color " + name + " "), std::string::npos) << sheet << ": " << name;
    }
    // Without a name found, the loop would pass having checked nothing.
    EXPECT_GT(named, 0u) << sheet;
  }
}

}  // namespace
