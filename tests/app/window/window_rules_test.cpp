/*
 * Checks free functions that turn plain values into toolbar layout, prompts, tooltip positions,
 * folder colours and icons, drag payloads and panel sizes. Each call stands alone with no state
 * between calls, so most expectations sit at the edges of a range, where a rule changes its
 * answer.
 */
#include "app/window/window_rules.hpp"
#include "app/window/folder_drag_payload.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel::Window;

namespace {

// Marks the texts that pass through the translation argument; "Search" is expected without the
// mark, so it must bypass it.
std::string identity(std::string_view text) { return "t:" + std::string(text); }

TEST(ToolbarRules, SearchFieldWidthAndPrompt) {
  // The widths here fit the window width less 600, held at 420: 760 gives 160, 1020 gives 420, and
  // 2000 still gives 420.
  EXPECT_EQ(toolbarLayout(760, 0).searchWidth, 160);
  EXPECT_EQ(toolbarLayout(1020, 0).searchWidth, 420);
  EXPECT_EQ(toolbarLayout(2000, 0).searchWidth, 420);
  EXPECT_TRUE(toolbarLayout(800, 100).usesCompactPrompt);   // 200 < 220
  EXPECT_FALSE(toolbarLayout(840, 100).usesCompactPrompt);  // 240
  EXPECT_TRUE(toolbarLayout(1000, 400).usesCompactPrompt);  // 400 < 420
  // 420 is not below 420, so the full prompt stays: the comparison is strict.
  EXPECT_FALSE(toolbarLayout(1020, 400).usesCompactPrompt);
  EXPECT_FALSE(toolbarLayout(760, 0).showsHelpButton);
  EXPECT_FALSE(toolbarLayout(899, 0).showsHelpButton);
  EXPECT_TRUE(toolbarLayout(900, 0).showsHelpButton);

  // The preparing text takes precedence over the compact flag while the service is starting.
  EXPECT_EQ(toolbarSearchPlaceholder(ServiceCase::starting, true, identity), "t:正在准备本地服务…");
  EXPECT_EQ(toolbarSearchPlaceholder(ServiceCase::idle, false, identity), "t:正在准备本地服务…");
  EXPECT_EQ(toolbarSearchPlaceholder(ServiceCase::ready, true, identity), "Search");
  EXPECT_EQ(toolbarSearchPlaceholder(ServiceCase::failed, true, identity), "Search");
  EXPECT_EQ(toolbarSearchPlaceholder(ServiceCase::ready, false, identity), "t:搜索或粘贴 YouTube 链接");

  EXPECT_TRUE(toolbarShowsSpinner(false, ServiceCase::starting));
  EXPECT_TRUE(toolbarShowsSpinner(false, ServiceCase::idle));
  EXPECT_TRUE(toolbarShowsSpinner(true, ServiceCase::ready));
  EXPECT_FALSE(toolbarShowsSpinner(false, ServiceCase::ready));
  EXPECT_FALSE(toolbarShowsSpinner(false, ServiceCase::failed));
}

TEST(ToolbarRules, APastedPlatformLinkSubmitsAtOnce) {
  const std::string link = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  // The decision rests on the step from the old text to the new one, not on the new text alone:
  // the same link is accepted as one change and refused when only its last character was added.
  EXPECT_TRUE(submitsOnTextChange("", link));
  EXPECT_TRUE(submitsOnTextChange("old words", link));
  // Typed one character at a time, even the last one that completes the link.
  EXPECT_FALSE(submitsOnTextChange(link.substr(0, link.size() - 1), link));
  EXPECT_FALSE(submitsOnTextChange("", "h"));
  EXPECT_FALSE(submitsOnTextChange("", "some search words"));
  EXPECT_FALSE(submitsOnTextChange("", "https://example.com/watch?v=dQw4w9WgXcQ"));
}

TEST(ToolbarRules, TooltipsStayOnTheScreen) {
  // Worked through for the first case: x is 100 + 18 - 40 = 78 and y is 10 + 36 + 6 = 52. Near the
  // bottom, 770 + 30 + 6 + 24 passes 800, so y becomes 770 - 6 - 24 = 740. The overwide one gets x
  // = 1000 - 6 - 1200 = -206.
  const Rect screen{0, 0, 1000, 800};
  // Centred 6 below.
  EXPECT_EQ(tooltipOrigin({100, 10, 36, 36}, 80, 24, screen), (Point{78, 52}));
  // Near the left edge: 6 in.
  EXPECT_EQ(tooltipOrigin({0, 10, 36, 36}, 80, 24, screen), (Point{6, 52}));
  // Near the bottom: above.
  EXPECT_EQ(tooltipOrigin({100, 770, 36, 30}, 80, 24, screen), (Point{78, 740}));
  // Wider than the screen: the right-hand limit wins.
  EXPECT_EQ(tooltipOrigin({100, 10, 36, 36}, 1200, 24, screen), (Point{-206, 52}));
}

TEST(SidebarRules, FolderColoursAndIcons) {
  const auto rgb = [](int r, int g, int b) { return FolderColor{r / 255.0, g / 255.0, b / 255.0}; };
  // This grey is replaced by another one, while the next colour comes through unchanged.
  EXPECT_EQ(folderColor(std::string("#a1a1aa")), rgb(0x7A, 0x7A, 0x7A));
  EXPECT_EQ(folderColor(std::string("#ff3158")), rgb(0xFF, 0x31, 0x58));
  EXPECT_EQ(folderColor(std::string("#FF3158")), rgb(0xFF, 0x31, 0x58));
  // A hash and exactly six hex digits are required. "#-00001" has the right length, but its sign
  // would pass a plain number parser.
  for (const char* bad : {"FF3158", "#FFF", "#FF3158AA", "#GG3158", "#-00001"})
    EXPECT_EQ(folderColor(std::string(bad)), std::nullopt) << bad;
  EXPECT_EQ(folderColor(std::nullopt), std::nullopt);
  EXPECT_EQ(editorColorHex(std::string("#5b5b66")), "#333333");
  EXPECT_EQ(editorColorHex(std::string("#abcdef")), "#abcdef");
  EXPECT_EQ(editorColorHex(std::nullopt), "#FF3158");
  // The name is matched without its surrounding white space; an explicit icon, as in the last
  // case, wins over the name.
  EXPECT_EQ(folderIconName(std::nullopt, "  Watch Later \n"), "clock");
  EXPECT_EQ(folderIconName(std::nullopt, "Favorites"), "star");
  EXPECT_EQ(folderIconName(std::string("rss"), "Favorites"), "rss");
}

TEST(SidebarRules, FolderDragPayloads) {
  const std::string id = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
  EXPECT_EQ(encodeFolderDragPayload(id), R"({"folderID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"})");
  EXPECT_EQ(decodeFolderDragPayload(encodeFolderDragPayload(id)), id);
  // Other keys are ignored and a lower-case id comes back in upper case.
  EXPECT_EQ(decodeFolderDragPayload(R"({ "other": 1, "folderID": "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9" })"), id);
  for (const char* bad : {"", "[]", R"({"folderID":1})", R"({"folderID":"not-a-uuid"})",
                          R"({"folderID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9X"})", R"({"id":"x"})",
                          R"({"folderID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")"})
    EXPECT_EQ(decodeFolderDragPayload(bad), std::nullopt) << bad;
  // Leading spaces are valid JSON, so it is the length that gets this payload refused.
  EXPECT_EQ(decodeFolderDragPayload(std::string(5000, ' ') + encodeFolderDragPayload(id)), std::nullopt);
}

TEST(PanelRules, ListHeightAndGridLimit) {
  // The heights fit 72 a row plus 16: 88 for one and 376 for five. Six would need 448 and is held
  // at 420.
  EXPECT_EQ(notificationListHeight(1), 88);
  EXPECT_EQ(notificationListHeight(5), 376);
  EXPECT_EQ(notificationListHeight(6), 420);
  EXPECT_EQ(collapsedGridLimit(0), 2u);
  EXPECT_EQ(collapsedGridLimit(457), 2u);
  EXPECT_EQ(collapsedGridLimit(458), 4u);
}

}  // namespace
