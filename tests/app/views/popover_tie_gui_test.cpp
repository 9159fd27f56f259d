// A menu tied to the widget it opens from: it lets go of the widget however the widget goes,
// without GTK finding it still attached when it finalises the widget.
#include "app/views/popover_tie.hpp"
#include "tests/app/views/gui_waits.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Nimbrel::Views::PopoverTie;

std::vector<std::string>& warnings() {
  static std::vector<std::string> seen;
  return seen;
}

GLogWriterOutput keepWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))
    for (gsize i = 0; i < count; ++i)
      if (std::string(fields[i].key) == "MESSAGE") warnings().emplace_back(static_cast<const char*>(fields[i].value));
  return G_LOG_WRITER_HANDLED;
}

class Card : public Gtk::Button {
 public:
  Card() { menu.set_child(label); }
  Gtk::Label label{"menu"};
  Gtk::Popover menu;

 private:
  PopoverTie tie_{*this, menu};
};

class PopoverTieWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_log_set_writer_func(&keepWarnings, nullptr, nullptr);
    gtk_init();
    Gtk::init_gtkmm_internals();
  }
  void SetUp() override {
    warnings().clear();
    window_.set_child(box_);
    window_.present();
  }
  void TearDown() override { window_.destroy(); }

  Gtk::Window window_;
  Gtk::Box box_;
};

TEST_F(PopoverTieWindow, ACardItsContainerDestroysWhileItsMenuIsOpenLeavesNothingBehind) {
  auto* card = Gtk::make_managed<Card>();
  box_.append(*card);
  NimbrelTest::settle(200);
  // A menu opens from the focused card, as a click leaves it; GTK 4.8 is critical of a popover
  // shown in a window where nothing has the focus.
  card->grab_focus();
  card->menu.popup();
  NimbrelTest::iterateUntil([&] { return card->menu.get_visible(); });
  ASSERT_EQ(card->menu.get_parent(), card);
  warnings().clear();
  box_.remove(*card);
  NimbrelTest::settle(300);
  EXPECT_TRUE(warnings().empty()) << warnings().front();
}

TEST_F(PopoverTieWindow, ACardDeletedInCodeLetsGoOfItsMenuAndLeavesNoCallbackBehind) {
  {
    auto card = std::make_unique<Card>();
    box_.append(*card);
    NimbrelTest::settle(200);
    // A menu opens from the focused card, as a click leaves it; GTK 4.8 is critical of a popover
    // shown in a window where nothing has the focus.
    card->grab_focus();
    card->menu.popup();
    card->menu.popdown();
    NimbrelTest::settle(200);
    warnings().clear();
    box_.remove(*card);
  }
  NimbrelTest::settle(300);
  EXPECT_TRUE(warnings().empty()) << warnings().front();
}

}  // namespace
