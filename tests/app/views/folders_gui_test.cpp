// The main window's folders in a window of the test's own under Xvfb, on the real stores over
// the test's files: the sidebar's rows and how a dragged folder shows where it lands, the
// folder sheet's tiles and swatches, and a folder's cards; with what assistive technologies
// read of them, and screenshots.
#include "app/library/favorite_folder_style.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/folder_page.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/theme.hpp"
#include "app/views/video_card.hpp"
#include "tests/app/test_files.hpp"
#include "tests/app/views/gui_waits.hpp"
#include "tests/app/views/window_context.hpp"
#include "tests/app/views/x_display.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <boost/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace Nimbrel;
using NimbrelTest::iterateUntil;
using NimbrelTest::settle;

namespace {

constexpr const char* kWindowTitle = "folders";

// The widgets inside `root` (itself included) that `test` picks, depth first.
std::vector<Gtk::Widget*> widgetsIn(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& test) {
  std::vector<Gtk::Widget*> found;
  if (test(root)) found.push_back(&root);
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    const auto inner = widgetsIn(*child, test);
    found.insert(found.end(), inner.begin(), inner.end());
  }
  return found;
}

std::vector<std::string> shownLabels(Gtk::Widget& root) {
  std::vector<std::string> texts;
  for (Gtk::Widget* w :
       widgetsIn(root, [](Gtk::Widget& w) { return w.get_mapped() && dynamic_cast<Gtk::Label*>(&w) != nullptr; }))
    texts.push_back(static_cast<Gtk::Label*>(w)->get_text());
  return texts;
}

// What assistive technologies read as the widget's property; empty when it is another text.
::testing::AssertionResult readsAs(Gtk::Widget& widget, GtkAccessibleProperty property, const std::string& want) {
  char* error = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget.gobj()), property, want.c_str());
  if (!error) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure() << error;
  g_free(error);
  return failure;
}

graphene_rect_t boundsIn(Gtk::Widget& widget, Gtk::Widget& root) {
  graphene_rect_t bounds{};
  EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), root.gobj(), &bounds));
  return bounds;
}

bool near(const NimbrelTest::Pixel& p, int red, int green, int blue, int tolerance = 6) {
  return std::abs(p.red - red) <= tolerance && std::abs(p.green - green) <= tolerance &&
         std::abs(p.blue - blue) <= tolerance;
}

std::string describe(const NimbrelTest::Pixel& p) {
  return std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue);
}

class FoldersWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new NimbrelTest::TempFolder("nimbrel-folders");
    ::setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
    // What assistive technologies would read stays readable to the test.
    ::setenv("GTK_A11Y", "test", 1);
    ResourceBundle::useLocation(std::string(NIMBREL_APP_BUNDLE) + "/Resources/Tessary_Tessary.bundle");
    gtk_init();
    Gtk::init_gtkmm_internals();
    Platform::UserDefaults::standard().set("appAppearance", "light");
    Views::Theme::shared().applyStoredAppearance();
  }
  static void TearDownTestSuite() { delete home; }

  void TearDown() override {
    if (window_) window_->unset_child();
    content_.reset();
    context_.reset();
    window_.reset();
  }

  static void setLanguage(const std::string& raw) { Platform::UserDefaults::standard().set("appLanguage", raw); }

  // The stores on a data root of this test's own, from `folders` (none: no file, so the
  // store makes its two default folders).
  void openStores(const std::optional<boost::json::array>& folders) {
    const fs::path root = home->path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(root);
    if (folders)
      std::ofstream(root / "favorites.json") << boost::json::serialize(boost::json::object{{"folders", *folders}});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_title(kWindowTitle);
    window_->add_css_class("lumet-canvas");
    context_ = std::make_unique<NimbrelTest::TestWindowContext>(root, *window_);
    iterateUntil([&] { return context_->favorites.isLoaded(); }, 10s);
    ASSERT_TRUE(context_->favorites.isLoaded());
  }

  // `content` alone in the window, drawn.
  void show(std::unique_ptr<Gtk::Widget> content, int width, int height) {
    content_ = std::move(content);
    window_->set_default_size(width, height);
    window_->set_child(*content_);
    window_->present();
    iterateUntil([&] { return window_->get_mapped() && display_.windowOf(getpid(), kWindowTitle).has_value(); });
    settle(800);
  }

  // Where a point of `widget` stands on the screen.
  std::pair<int, int> onScreen(Gtk::Widget& widget, double x, double y) {
    const auto geometry = display_.windowOf(getpid(), kWindowTitle);
    EXPECT_TRUE(geometry);
    double wx = 0, wy = 0, sx = 0, sy = 0;
    widget.translate_coordinates(*window_, x, y, wx, wy);
    window_->get_surface_transform(sx, sy);
    return {geometry->x + static_cast<int>(wx + sx), geometry->y + static_cast<int>(wy + sy)};
  }

  void screenshot(const std::string& name) {
    display_.screenshot(fs::path(std::getenv("NIMBREL_GUI_ARTEFACTS")) / name);
  }

  static boost::json::object folder(const std::string& id, const std::string& name, boost::json::array videos = {}) {
    return {{"id", id}, {"name", name}, {"videos", std::move(videos)}};
  }

  static inline NimbrelTest::TempFolder* home = nullptr;
  NimbrelTest::XDisplay display_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<NimbrelTest::TestWindowContext> context_;
  std::unique_ptr<Gtk::Widget> content_;
};

// The sidebar and the folder page beside it.
class SidebarAndPage : public Gtk::Box {
 public:
  explicit SidebarAndPage(Views::WindowContext& context) : sidebar(context), page(context) {
    page.set_hexpand(true);
    append(sidebar);
    append(page);
  }
  Views::FavoritesSidebar sidebar;
  Views::FolderPage page;
};

// The two folders a new library starts with are stored under English names, and shown so in
// every language.
TEST_F(FoldersWindow, TheDefaultFoldersKeepTheirStoredNamesOnScreen) {
  for (const std::string language : {"zhHans", "german", "japanese"}) {
    SCOPED_TRACE(language);
    setLanguage(language);
    openStores(std::nullopt);
    const auto& folders = context_->favorites.folders();
    ASSERT_EQ(folders.size(), 2u);
    ASSERT_EQ(folders[0].name, "Watch Later");
    auto both = std::make_unique<SidebarAndPage>(context_->context);
    SidebarAndPage& shown = *both;
    shown.page.showFolder(folders[0].id);
    show(std::move(both), 1000, 600);
    const std::vector<std::string> sidebar = shownLabels(shown.sidebar);
    EXPECT_NE(std::find(sidebar.begin(), sidebar.end(), "Watch Later"), sidebar.end());
    EXPECT_NE(std::find(sidebar.begin(), sidebar.end(), "Favorite"), sidebar.end());
    const std::vector<std::string> page = shownLabels(shown.page);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front(), "Watch Later");
    const auto rows = widgetsIn(shown.sidebar, [](Gtk::Widget& w) { return w.has_css_class("sidebar-row"); });
    ASSERT_GE(rows.size(), 3u);  // Home and the two folders
    EXPECT_TRUE(readsAs(*rows[1], GTK_ACCESSIBLE_PROPERTY_LABEL, L10n::t("打开收藏夹 Watch Later")));
    screenshot("folders-default-names-" + language + ".png");
    TearDown();
  }
}

// The folder sheet: 372 wide, the selected icon tile in the chosen colour (its icon, the tile at
// 14 % and a 2-point border) following each colour chosen, and every tile and swatch read out
// with its kind, its title and whether it is chosen.
TEST_F(FoldersWindow, TheSheetTintsTheChosenIconAndNamesEveryOption) {
  for (const std::string language : {"zhHans", "english", "german", "japanese"}) {
    SCOPED_TRACE(language);
    setLanguage(language);
    openStores(boost::json::array{});
    show(std::make_unique<Gtk::Box>(), 900, 700);
    Views::presentFolderNameSheet(*window_, context_->favorites, std::nullopt, [](const std::string&) {});
    Gtk::Window* sheet = nullptr;
    iterateUntil([&] {
      for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w != window_.get() && w->get_mapped()) sheet = w;
      return sheet != nullptr;
    });
    ASSERT_NE(sheet, nullptr);
    settle(800);
    ASSERT_NE(sheet->get_child(), nullptr);
    EXPECT_EQ(boundsIn(*sheet->get_child(), *sheet).size.width, 372);

    const auto icons = Library::FavoriteFolderStyle::iconOptions();
    const auto colors = Library::FavoriteFolderStyle::colorOptions();
    const auto tiles = widgetsIn(*sheet, [](Gtk::Widget& w) { return w.has_css_class("style-tile"); });
    ASSERT_EQ(tiles.size(), icons.size() + colors.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
      EXPECT_TRUE(readsAs(*tiles[i], GTK_ACCESSIBLE_PROPERTY_LABEL, L10n::t("图标：" + icons[i].title)));
      EXPECT_TRUE(readsAs(*tiles[i], GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, L10n::t(i == 0 ? "已选择" : "未选择")));
    }
    for (std::size_t i = 0; i < colors.size(); ++i) {
      Gtk::Widget& swatch = *tiles[icons.size() + i];
      EXPECT_TRUE(readsAs(swatch, GTK_ACCESSIBLE_PROPERTY_LABEL, L10n::t("颜色：" + colors[i].title)));
      EXPECT_TRUE(readsAs(swatch, GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                          L10n::t(colors[i].hex == "#FF3158" ? "已选择" : "未选择")));
    }

    // The chosen tile ("playlist", the first) on the sheet's white: its border in the colour,
    // inside it the colour at 14 %; another tile in the theme's base colour.
    const auto tilePixel = [&](Gtk::Widget& tile, double x, double y) {
      NimbrelTest::XDisplay here;
      double wx = 0, wy = 0, sx = 0, sy = 0;
      tile.translate_coordinates(*sheet, x, y, wx, wy);
      sheet->get_surface_transform(sx, sy);
      const auto geometry = here.windowOf(getpid(), sheet->get_title());
      EXPECT_TRUE(geometry);
      return geometry ? here.pixelAt(geometry->x + static_cast<int>(wx + sx), geometry->y + static_cast<int>(wy + sy))
                      : NimbrelTest::Pixel{};
    };
    const auto expectTinted = [&](int red, int green, int blue) {
      const NimbrelTest::Pixel border = tilePixel(*tiles[0], 1, 22);
      EXPECT_TRUE(near(border, red, green, blue, 20)) << describe(border);
      const NimbrelTest::Pixel inside = tilePixel(*tiles[0], 6, 22);
      const auto mix = [](int c) { return static_cast<int>(std::lround(255 * 0.86 + c * 0.14)); };
      EXPECT_TRUE(near(inside, mix(red), mix(green), mix(blue))) << describe(inside);
    };
    expectTinted(0xFF, 0x31, 0x58);
    const NimbrelTest::Pixel other = tilePixel(*tiles[1], 6, 22);
    EXPECT_TRUE(near(other, 0xFA, 0xFA, 0xFC, 2)) << describe(other);
    screenshot("folders-sheet-" + language + ".png");

    // Another colour: the chosen tile follows at once.
    std::size_t blue = 0;
    while (blue < colors.size() && colors[blue].hex != "#1769FF") ++blue;
    ASSERT_LT(blue, colors.size());
    gtk_widget_activate(tiles[icons.size() + blue]->gobj());
    settle(500);
    expectTinted(0x17, 0x69, 0xFF);
    EXPECT_TRUE(readsAs(*tiles[icons.size() + blue], GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, L10n::t("已选择")));
    screenshot("folders-sheet-blue-" + language + ".png");
    // The sheet deletes itself once closed.
    sheet->close();
    settle(300);
    TearDown();
  }
}

// The sidebar's row of the folder named `name`.
Gtk::Widget* rowNamed(Gtk::Widget& sidebar, const std::string& name) {
  for (Gtk::Widget* row : widgetsIn(sidebar, [](Gtk::Widget& w) { return w.has_css_class("sidebar-row"); }))
    for (Gtk::Widget* label : widgetsIn(*row, [](Gtk::Widget& w) { return dynamic_cast<Gtk::Label*>(&w) != nullptr; }))
      if (static_cast<Gtk::Label*>(label)->get_text().raw() == name) return row;
  return nullptr;
}

// xdotool on the test's display; whether it succeeded.
bool xdo(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder dragged in the sidebar: its row closes up at once, a placeholder a row high stands
// where it would land (above a row while the pointer is on the row's upper half), the strip
// below the last row takes the drop and becomes that placeholder for a landing after the last
// row; the drop moves the folder there and everything closes again.
TEST_F(FoldersWindow, ADraggedFolderClosesUpAndAPlaceholderShowsWhereItLands) {
  setLanguage("english");
  openStores(boost::json::array{folder("6F1C2D3E-4A5B-4C6D-8E7F-000000000001", "Music"),
                                folder("6F1C2D3E-4A5B-4C6D-8E7F-000000000002", "Watch Later"),
                                folder("6F1C2D3E-4A5B-4C6D-8E7F-000000000003", "Code"),
                                folder("6F1C2D3E-4A5B-4C6D-8E7F-000000000004", "Travel")});
  auto sidebar = std::make_unique<Views::FavoritesSidebar>(context_->context);
  Views::FavoritesSidebar& shown = *sidebar;
  show(std::move(sidebar), 260, 560);
  Gtk::Widget* travel = rowNamed(shown, "Travel");
  Gtk::Widget* later = rowNamed(shown, "Watch Later");
  Gtk::Widget* code = rowNamed(shown, "Code");
  ASSERT_TRUE(travel && later && code);
  // Each row stands below its placeholder; the end target follows the last row.
  ASSERT_TRUE(later->get_prev_sibling() && travel->get_next_sibling());
  Gtk::Widget& placeholder = *later->get_prev_sibling();
  Gtk::Widget& end = *travel->get_next_sibling();
  EXPECT_FALSE(placeholder.get_visible());
  EXPECT_FALSE(end.get_visible());
  const int rowHeight = later->get_height();
  const auto moveTo = [&](Gtk::Widget& widget, double x, double y) {
    const auto [sx, sy] = onScreen(widget, x, y);
    xdo("mousemove " + std::to_string(sx) + " " + std::to_string(sy));
    settle(150);
  };
  const auto order = [&] {
    std::string names;
    for (const auto& f : context_->favorites.folders()) names += f.name + ";";
    return names;
  };

  // Picked up by its middle and taken to the upper part of "Watch Later".
  const auto [startX, startY] = onScreen(*travel, 60, rowHeight / 2.0);
  for (int attempt = 0; attempt < 3 && !travel->has_css_class("dragged"); ++attempt) {
    xdo("mousemove " + std::to_string(startX) + " " + std::to_string(startY) + " mousedown 1");
    settle(150);
    for (int step = 1; step <= 6; ++step) {
      xdo("mousemove " + std::to_string(startX) + " " + std::to_string(startY - step * 4));
      settle(100);
    }
    if (!travel->has_css_class("dragged")) {
      xdo("mouseup 1");
      settle(300);
    }
  }
  ASSERT_TRUE(travel->has_css_class("dragged")) << "the drag did not start";
  moveTo(*later, 60, 8);
  moveTo(*later, 60, 6);
  EXPECT_EQ(travel->get_height(), 0) << "the dragged row did not close up";
  EXPECT_TRUE(placeholder.get_mapped());
  EXPECT_EQ(placeholder.get_height(), 40);
  EXPECT_TRUE(placeholder.has_css_class("folder-insertion"));
  // The strip below the last row, clear while the landing place is elsewhere.
  EXPECT_TRUE(end.get_mapped());
  EXPECT_EQ(end.get_height(), 12);
  EXPECT_FALSE(end.has_css_class("shown"));
  screenshot("folders-drag-before-row-en.png");

  // The lower half of "Code": the placeholder stands below it, in the dragged row's place
  // (the dragged row is the last).
  moveTo(*code, 60, code->get_height() - 6);
  EXPECT_FALSE(placeholder.get_visible());
  EXPECT_TRUE(travel->get_prev_sibling()->get_visible());
  EXPECT_EQ(end.get_height(), 12);
  // On the strip below the last row: the strip becomes the placeholder.
  moveTo(end, 60, 6);
  moveTo(end, 60, 8);
  EXPECT_FALSE(travel->get_prev_sibling()->get_visible());
  EXPECT_EQ(end.get_height(), 40);
  EXPECT_TRUE(end.has_css_class("shown"));
  screenshot("folders-drag-after-last-en.png");

  // Back to the upper half of "Watch Later" and let go there, where the placeholder has opened
  // under the pointer since.
  moveTo(*later, 60, 8);
  ASSERT_TRUE(placeholder.get_visible());
  xdo("mouseup 1");
  iterateUntil([&] { return order() == "Music;Travel;Watch Later;Code;"; }, 10s);
  EXPECT_EQ(order(), "Music;Travel;Watch Later;Code;");
  settle(300);
  for (Gtk::Widget* row : widgetsIn(shown, [](Gtk::Widget& w) { return w.has_css_class("sidebar-row"); })) {
    EXPECT_FALSE(row->has_css_class("dragged"));
    EXPECT_GE(row->get_height(), 40);
  }
  EXPECT_TRUE(widgetsIn(shown, [](Gtk::Widget& w) {
                return (w.has_css_class("folder-insertion") || w.has_css_class("folder-end-target")) && w.get_mapped();
              }).empty());
}

// A folder's card is read as a saved video, and its remove button, the "minus-circle" at the
// end of the card's bottom line, takes the video out of this folder only.
TEST_F(FoldersWindow, AFolderCardIsASavedVideoWithItsRemoveButtonOnItsBottomLine) {
  const std::string music = "6F1C2D3E-4A5B-4C6D-8E7F-000000000001";
  const std::string later = "6F1C2D3E-4A5B-4C6D-8E7F-000000000002";
  const boost::json::array videos{
      {{"id", "dQw4w9WgXcQ"}, {"title", "Never Gonna Give You Up"}, {"author", "Rick Astley"}, {"savedAt", 7e8}},
      {{"id", "9bZkp7q19f0"}, {"title", "PSY - GANGNAM STYLE"}, {"author", "officialpsy"}, {"savedAt", 6e8}}};
  for (const std::string language : {"zhHans", "english", "japanese"}) {
    SCOPED_TRACE(language);
    setLanguage(language);
    openStores(boost::json::array{folder(music, "Music", videos), folder(later, "Later", {videos[0]})});
    auto page = std::make_unique<Views::FolderPage>(context_->context);
    Views::FolderPage& shown = *page;
    shown.showFolder(music);
    show(std::move(page), 900, 600);
    std::vector<Views::VideoCard*> cards;
    iterateUntil([&] {
      cards.clear();
      for (Gtk::Widget* w : widgetsIn(shown, [](Gtk::Widget& w) {
             auto* card = dynamic_cast<Views::VideoCard*>(&w);
             return card && card->revealed() && card->item() && w.get_mapped();
           }))
        cards.push_back(static_cast<Views::VideoCard*>(w));
      return cards.size() == 2;
    });
    ASSERT_EQ(cards.size(), 2u);
    Views::VideoCard& first = *(cards[0]->item()->id == "dQw4w9WgXcQ" ? cards[0] : cards[1]);
    EXPECT_TRUE(readsAs(first, GTK_ACCESSIBLE_PROPERTY_LABEL, L10n::t("播放收藏 Never Gonna Give You Up")));
    const auto buttons = widgetsIn(first, [](Gtk::Widget& w) { return w.has_css_class("video-card-remove"); });
    ASSERT_EQ(buttons.size(), 1u);
    Gtk::Widget& remove = *buttons.front();
    auto* icon = dynamic_cast<Views::LumetIcon*>(static_cast<Gtk::Button&>(remove).get_child());
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->name(), "minus-circle");
    EXPECT_EQ(icon->get_width(), 15);
    EXPECT_EQ(remove.get_width(), 24);
    EXPECT_EQ(remove.get_height(), 24);
    EXPECT_EQ(remove.get_tooltip_text().raw(), L10n::t("从此收藏夹移除"));
    EXPECT_TRUE(readsAs(remove, GTK_ACCESSIBLE_PROPERTY_LABEL, L10n::t("从此收藏夹移除 Never Gonna Give You Up")));
    // On the bottom line, beside the author and time, below the title and the picture.
    const auto labels =
        widgetsIn(*remove.get_parent(), [](Gtk::Widget& w) { return w.has_css_class("lumet-caption"); });
    EXPECT_EQ(labels.size(), 1u);
    const graphene_rect_t button = boundsIn(remove, first);
    const graphene_rect_t line = boundsIn(*remove.get_parent(), first);
    const auto titles = widgetsIn(first, [](Gtk::Widget& w) { return w.has_css_class("video-card-title"); });
    ASSERT_EQ(titles.size(), 1u);
    const graphene_rect_t title = boundsIn(*titles.front(), first);
    EXPECT_GE(button.origin.y, title.origin.y + title.size.height);
    EXPECT_NEAR(line.origin.x, title.origin.x, 1) << "the bottom line is not aligned with the title";
    EXPECT_NEAR(button.origin.x + button.size.width, line.origin.x + line.size.width, 1);
    screenshot("folders-cards-" + language + ".png");

    gtk_widget_activate(remove.gobj());
    iterateUntil([&] { return context_->favorites.folder(music)->videos.size() == 1; }, 5s);
    EXPECT_EQ(context_->favorites.folder(music)->videos.size(), 1u);
    EXPECT_EQ(context_->favorites.folder(later)->videos.size(), 1u) << "the video left the other folder";
    settle(300);
    TearDown();
  }
}

}  // namespace
