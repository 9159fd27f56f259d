// The menu's help windows in the application's language while the process's own is another
// (run_gui.sh gives the process Simplified Chinese, GTK's texts follow it): the shortcuts
// window's titles, the about dialog's logo, title and name, and the fixed texts of the keyboard
// shortcuts sheet, whose widgets come from a widget tree of the views' resources.
#include "app/views/help_dialogs.hpp"

#include "app/platform/user_defaults.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/keyboard_shortcuts_sheet.hpp"
#include "tests/app/views/gui_waits.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Nimbrel;

// The labels inside `widget`, depth first.
void labelsOf(GtkWidget* widget, std::vector<GtkLabel*>& out) {
  // The widget itself is tested before its children, so `out` fills in tree order and its first
  // entry is the earliest label. Nothing is cleared and unmapped labels count too; callers that
  // care about visibility check it themselves.
  if (GTK_IS_LABEL(widget)) out.push_back(GTK_LABEL(widget));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    labelsOf(child, out);
}

// The header bar's title as drawn: its own title label when it has no title widget.
std::string shownTitle(GtkWindow* window) {
  // An empty string stands for every case without a readable title: no title bar, one that isn't a
  // header bar, or a title widget of another kind.
  GtkWidget* header = gtk_window_get_titlebar(window);
  if (!header || !GTK_IS_HEADER_BAR(header)) return "";
  if (GtkWidget* titles = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(header))) {
    // With a stack as title widget, only the page in view counts, and only if that page is itself
    // a label; a label nested deeper in it is not searched for.
    if (!GTK_IS_STACK(titles)) return "";
    GtkWidget* shown = gtk_stack_get_visible_child(GTK_STACK(titles));
    return shown && GTK_IS_LABEL(shown) ? gtk_label_get_text(GTK_LABEL(shown)) : "";
  }
  std::vector<GtkLabel*> labels;
  labelsOf(header, labels);
  // The header's other labels are in the list as well, so the style class picks out the title and
  // the mapped check leaves out one that isn't on screen.
  for (GtkLabel* label : labels)
    if (gtk_widget_has_css_class(GTK_WIDGET(label), "title") && gtk_widget_get_mapped(GTK_WIDGET(label)))
      return gtk_label_get_text(label);
  return "";
}

// The window over `parent` that is mapped, once there is one.
GtkWindow* shownOver(Gtk::Window& parent) {
  GtkWindow* found = nullptr;
  // Mapping happens as the main loop turns, so the list is read afresh on each pass. After the
  // default limit of 60 seconds the result is null, which callers must check before using it.
  NimbrelTest::iterateUntil([&] {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
      // The list hands out a new reference for each item, dropped at the end of the pass. The
      // pointer returned is therefore borrowed and good only while the window lives.
      auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
      if (window != parent.gobj() && gtk_widget_get_mapped(GTK_WIDGET(window))) found = window;
      g_object_unref(window);
    }
    return found != nullptr;
  });
  return found;
}

// Gives each test a parent window of its own, on top of which the help windows open. A window
// passed to shown() is destroyed in TearDown; the sheet tests don't use shown() and dismiss their
// sheet themselves.
class HelpWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    // Set once for the whole suite, before any window is built. Tests compare with English
    // literals, so one that changes the language has to put it back.
    Platform::UserDefaults::standard().set("appLanguage", "english");
    gtk_init();
    Gtk::init_gtkmm_internals();
  }
  void SetUp() override { parent_.present(); }
  void TearDown() override {
    // The window on top goes before its parent. A test that destroys its window itself must set
    // shown_ to null, or it would be destroyed a second time here.
    if (shown_) gtk_window_destroy(shown_);
    parent_.destroy();
  }
  // Shows `window` and lets it draw.
  GtkWindow* shown(GtkWindow* window) {
    // Recorded before the wait, so TearDown still closes the window when a later assertion ends
    // the test early.
    shown_ = window;
    NimbrelTest::iterateUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); });
    NimbrelTest::settle(300);
    return window;
  }

  // A GTK window can only be built after gtk_init; that holds because the test framework runs
  // SetUpTestSuite before it constructs the first fixture object.
  Gtk::Window parent_;
  GtkWindow* shown_ = nullptr;
};

TEST_F(HelpWindows, TheShortcutsWindowIsTitledInTheApplicationsLanguage) {
  GtkWindow* window = shown(Views::showShortcutsWindow(parent_));
  EXPECT_STREQ(gtk_window_get_title(window), "Keyboard Shortcuts");
  // The header bar offers the sections, the first one shown; its title and the title while
  // searching are the application's too.
  GtkWidget* titles = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(gtk_window_get_titlebar(window)));
  ASSERT_TRUE(titles && GTK_IS_STACK(titles));
  std::vector<GtkLabel*> sections;
  // The page in view need not be a label itself, so the labels inside it are collected and the
  // first one is taken as the current section's name.
  labelsOf(gtk_stack_get_visible_child(GTK_STACK(titles)), sections);
  ASSERT_FALSE(sections.empty());
  EXPECT_STREQ(gtk_label_get_text(sections.front()), "Navigation");
  // This page and the search page are not the ones in view, so they are fetched by name; their
  // texts can be read without being shown.
  GtkWidget* title = gtk_stack_get_child_by_name(GTK_STACK(titles), "title");
  ASSERT_TRUE(title && GTK_IS_LABEL(title));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Keyboard Shortcuts");
  GtkWidget* search = gtk_stack_get_child_by_name(GTK_STACK(titles), "search");
  ASSERT_TRUE(search && GTK_IS_LABEL(search));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(search)), "Search Results");
}

TEST_F(HelpWindows, TheAboutDialogShowsTheLogoItsTitleAndItsNameUnselected) {
  GtkWindow* window = shown(Views::showAboutDialog(parent_));
  const char* icon = gtk_about_dialog_get_logo_icon_name(GTK_ABOUT_DIALOG(window));
  ASSERT_NE(icon, nullptr);
  // Found by its name, not GTK's picture of a missing icon.
  GtkIconPaintable* logo =
      gtk_icon_theme_lookup_icon(gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(window))), icon,
                                 nullptr, 128, 1, GTK_TEXT_DIR_LTR, GtkIconLookupFlags{});
  // Both the file and the path are owned here and either can be null, for instance when an icon
  // has no local file. A null path fails the check below instead of being dereferenced.
  GFile* file = gtk_icon_paintable_get_file(logo);
  char* path = file ? g_file_get_path(file) : nullptr;
  EXPECT_TRUE(path && std::string(path).ends_with("/Brand/" + std::string(icon) + ".png")) << (path ? path : "none");
  g_free(path);
  if (file) g_object_unref(file);
  g_object_unref(logo);
  EXPECT_EQ(shownTitle(window), "About Nimbrel");
  std::vector<GtkLabel*> labels;
  labelsOf(GTK_WIDGET(window), labels);
  bool named = false;
  for (GtkLabel* label : labels) {
    const std::string text = gtk_label_get_text(label);
    // Only a label with exactly this text counts: "About Nimbrel" in the header bar does not make
    // `named` true. The loop runs on after a match because the selection check is for every label.
    named = named || text == "Nimbrel";
    int start = 0, end = 0;
    EXPECT_FALSE(gtk_label_get_selection_bounds(label, &start, &end)) << text << " is selected";
  }
  EXPECT_TRUE(named);
  GtkWidget* focus = gtk_window_get_focus(window);
  EXPECT_FALSE(focus && GTK_IS_LABEL(focus)) << "a label has the focus and its caret";
}

TEST_F(HelpWindows, TheShortcutsSheetsOwnTextsAreInTheApplicationsLanguage) {
  Views::KeyboardShortcutsSheet::present(parent_);
  ASSERT_TRUE(Views::KeyboardShortcutsSheet::isShownOver(parent_));
  const std::string title = L10n::t("键盘快捷键");
  // If the translation equalled its key, the loop below would contradict itself, asking for the
  // same text to be both present and absent.
  ASSERT_NE(title, "键盘快捷键") << "no English in the translation table";
  GtkWindow* sheet = shownOver(parent_);
  ASSERT_NE(sheet, nullptr);
  NimbrelTest::settle(300);
  EXPECT_EQ(gtk_window_get_title(sheet), title);
  std::vector<GtkLabel*> labels;
  labelsOf(GTK_WIDGET(sheet), labels);
  std::vector<std::string> texts;
  texts.reserve(labels.size());
  for (GtkLabel* label : labels) texts.emplace_back(gtk_label_get_text(label));
  for (const char* source : {"键盘快捷键", "单键快捷键在输入文字时不会触发。"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), L10n::t(source)), texts.end()) << source;
    EXPECT_EQ(std::find(texts.begin(), texts.end(), source), texts.end()) << source << " left untranslated";
  }
  // The close button's tooltip and the name it is read out by.
  GtkWidget* close = nullptr;
  // A walk with an explicit stack instead of recursion, so it can stop as soon as the button is
  // found. Children are taken last first, so this is not the order labelsOf gives.
  std::vector<GtkWidget*> pending{GTK_WIDGET(sheet)};
  while (!pending.empty() && !close) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    if (gtk_widget_has_css_class(widget, "shortcuts-close")) close = widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
      pending.push_back(child);
  }
  ASSERT_NE(close, nullptr);
  const char* tooltip = gtk_widget_get_tooltip_text(close);
  // A missing tooltip becomes an empty string, since a std::string must not be built from null,
  // and the comparison then reports the difference.
  EXPECT_EQ(std::string(tooltip ? tooltip : ""), L10n::t("关闭"));
  Views::KeyboardShortcutsSheet::dismiss(parent_);
  // Turns the main loop so that the dismissal is worked off before TearDown destroys the parent.
  NimbrelTest::settle(300);
}

// The sheet's sections and rows, in order: each row's title and keys.
struct ShownRow {
  std::string title;
  std::vector<std::string> keys;
  // Compares the title and then the keys in order, so the same keys in another order make a
  // different row.
  bool operator==(const ShownRow&) const = default;
};

// The test framework finds this by its name and argument type and uses it in failure messages. A
// row "Search" with two keys prints as "Search [ Ctrl+K Ctrl+F ]".
void PrintTo(const ShownRow& row, std::ostream* out) {
  *out << row.title << " [";
  for (const std::string& key : row.keys) *out << " " << key;
  *out << " ]";
}

// The widgets inside `widget` with the style class `name`, depth first.
void withClass(GtkWidget* widget, const char* name, std::vector<GtkWidget*>& out) {
  // Matches are appended in tree order, parents before children; the comparisons of sections and
  // rows below depend on that order.
  if (gtk_widget_has_css_class(widget, name)) out.push_back(widget);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    withClass(child, name, out);
}

// Navigation, folders and playback, with exactly their rows: what a key does and its keys.
TEST_F(HelpWindows, TheShortcutsSheetListsItsSectionsRows) {
  Views::KeyboardShortcutsSheet::present(parent_);
  GtkWindow* sheet = shownOver(parent_);
  ASSERT_NE(sheet, nullptr);
  NimbrelTest::settle(300);
  std::vector<GtkWidget*> titles, rows;
  withClass(GTK_WIDGET(sheet), "shortcuts-section-title", titles);
  withClass(GTK_WIDGET(sheet), "shortcuts-row", rows);
  std::vector<std::string> sections;
  sections.reserve(titles.size());
  for (GtkWidget* title : titles) sections.emplace_back(gtk_label_get_text(GTK_LABEL(title)));
  EXPECT_EQ(sections, (std::vector<std::string>{L10n::t("导航"), L10n::t("收藏夹"), L10n::t("视频播放")}));
  std::vector<ShownRow> shown;
  for (GtkWidget* row : rows) {
    // Searched within one row at a time, which keeps each key with its own title. The count is
    // asserted before front() is called, as that needs a non-empty vector.
    std::vector<GtkWidget*> item, keys;
    withClass(row, "shortcuts-item", item);
    withClass(row, "shortcuts-key", keys);
    ASSERT_EQ(item.size(), 1u);
    ShownRow r{gtk_label_get_text(GTK_LABEL(item.front())), {}};
    for (GtkWidget* key : keys) r.keys.emplace_back(gtk_label_get_text(GTK_LABEL(key)));
    shown.push_back(std::move(r));
  }
  // Titles are kept as translation keys and translated when `expected` is built. Keys are compared
  // as they stand, so the one key cap that is a word, the space bar, is translated right here.
  const std::vector<std::pair<const char*, std::vector<std::string>>> want{{"显示快捷键", {"/", "?"}},
                                                                           {"打开或关闭左侧栏", {"Ctrl+B", "["}},
                                                                           {"搜索", {"Ctrl+K", "Ctrl+F"}},
                                                                           {"回到首页", {"H"}},
                                                                           {"后退", {"Ctrl+["}},
                                                                           {"前进", {"Ctrl+]"}},
                                                                           {"刷新", {"R"}},
                                                                           {"打开或关闭频道更新", {"U"}},
                                                                           {"设置", {"Ctrl+,"}},
                                                                           {"首页", {"Ctrl+1"}},
                                                                           {"第 1–7 个收藏夹", {"Ctrl+2 – Ctrl+8"}},
                                                                           {"最后一个收藏夹", {"Ctrl+9"}},
                                                                           {"新建收藏夹", {"Ctrl+N"}},
                                                                           {"播放或暂停", {L10n::t("空格")}},
                                                                           {"保存到收藏夹", {"B", "S"}},
                                                                           {"影院模式", {"T"}},
                                                                           {"影院模式 / 播放器全屏", {"F"}},
                                                                           {"缓存视频", {"D"}},
                                                                           {"静音", {"M"}},
                                                                           {"字幕", {"C"}}};
  std::vector<ShownRow> expected;
  expected.reserve(want.size());
  for (const auto& [title, keys] : want) expected.push_back({L10n::t(title), keys});
  // Compares whole lists: a missing, extra or moved row fails as much as a wrong key does.
  EXPECT_EQ(shown, expected);
  Views::KeyboardShortcutsSheet::dismiss(parent_);
  NimbrelTest::settle(300);
}

// The menu's shortcuts window, header bar included, fits the smallest screen the application
// fits, in the languages of long labels too.
TEST_F(HelpWindows, TheShortcutsWindowFitsTheSmallestScreen) {
  for (const std::string language : {"german", "english", "japanese", "zhHans"}) {
    SCOPED_TRACE(language);
    // Must come before the window is built, whose texts are in the language set at that time.
    Platform::UserDefaults::standard().set("appLanguage", language);
    GtkWindow* window = shown(Views::showShortcutsWindow(parent_));
    NimbrelTest::XDisplay display;
    std::optional<NimbrelTest::WindowGeometry> geometry;
    // GTK can report the window as mapped before the display lists it, so it is looked up until
    // found. The title is part of the search and differs by language, hence it is read from the
    // window.
    NimbrelTest::iterateUntil([&] {
      geometry = display.windowOf(getpid(), gtk_window_get_title(window));
      return geometry.has_value();
    });
    ASSERT_TRUE(geometry);
    NimbrelTest::settle(500);
    // The first geometry may date from before the window took its final size, so it is read again
    // after the pause. A window of exactly 760 by 520 still passes.
    geometry = display.refresh(*geometry);
    EXPECT_LE(geometry->width, 760);
    EXPECT_LE(geometry->height, 520);
    display.screenshot(std::filesystem::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) /
                       ("help-shortcuts-window-" + language + ".png"));
    gtk_window_destroy(window);
    // The window is already gone, and the next round or TearDown must not touch it again.
    shown_ = nullptr;
    NimbrelTest::settle(300);
  }
  // The setting outlives this test, and the fixture doesn't set it again for each test.
  Platform::UserDefaults::standard().set("appLanguage", "english");
}

}  // namespace
