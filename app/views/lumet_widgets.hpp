#pragma once
// The native theme's widgets: the icon drawn from the bundle's SVGs in the colour of the text
// around it, the icon-and-text label, the four button variants and the text field, and the
// settings window's controls (category button, group, row, segmented control, quiet and
// primary buttons). Their looks are the style sheet's (resources/theme.css); these classes
// only put the pieces together and keep their state classes (selected, hovered) current.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/gridview.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

namespace Nimbrel::Views {

// An icon of the resource bundle, `size` logical pixels square, drawn in the widget's CSS
// colour; a name without a file draws "folder-simple".
class LumetIcon : public Gtk::Widget {
 public:
  LumetIcon(std::string name, int size);
  void setName(std::string name);
  // Draws the icon in `red`, `green`, `blue` (0 to 1) instead of the CSS colour; a negative
  // red goes back to the CSS colour.
  void setTint(double red, double green, double blue);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string name_;
  int size_;
  double tint_[3] = {-1, 0, 0};
};

// An icon at 16 and a title, side by side with 8 between them.
class LumetLabel : public Gtk::Box {
 public:
  LumetLabel(const std::string& title, const std::string& icon);
  void setTitle(const std::string& title) { title_.set_text(title); }

 private:
  LumetIcon icon_;
  Gtk::Label title_;
};

enum class LumetButtonVariant { secondary, primary, ghost, row };

// Gives `button` the button style of `variant`; `horizontalPadding` (when not negative)
// replaces the variant's side padding.
void styleLumetButton(Gtk::Button& button, LumetButtonVariant variant, bool dimWhenDisabled,
                      int horizontalPadding = -1);
void styleLumetInput(Gtk::Entry& entry);

// The ghost button of a grid's count, with a caret that says whether the grid is `expanded`; a
// click calls `toggle` on the next idle turn, as toggling rebuilds the button.
Gtk::Button& expandToggleButton(const std::string& count, bool expanded, std::function<void()> toggle);

// The settings sidebar's item: icon at 18, title, the whole row clickable.
class SettingsCategoryButton : public Gtk::Button {
 public:
  SettingsCategoryButton(const std::string& icon, std::function<void()> action);
  void setTitle(const std::string& title) { title_.set_text(title); }
  void setSelected(bool selected);

 private:
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
  LumetIcon icon_;
  Gtk::Label title_;
};

// A titled group of rows with an optional footer.
class SettingsGroup : public Gtk::Box {
 public:
  SettingsGroup();
  void setTitle(const std::string& title);
  void setFooter(const std::string& footer);
  void addRow(Gtk::Widget& row);

 private:
  Gtk::Label title_;
  Gtk::Box rows_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label footer_;
};

// A title, a detail line and a trailing control that keeps its natural width.
class SettingsRow : public Gtk::Box {
 public:
  explicit SettingsRow(Gtk::Widget& trailing);
  void setTitle(const std::string& title) { title_.set_text(title); }
  void setDetail(const std::string& detail);

 private:
  Gtk::Box texts_{Gtk::Orientation::VERTICAL, 3};
  Gtk::Label title_;
  Gtk::Label detail_;
};

// Options side by side; the selected one is filled, the one under the pointer lightly so.
class SettingsSegmentedControl : public Gtk::Box {
 public:
  SettingsSegmentedControl();
  // Emitted with the index of a clicked option.
  sigc::signal<void(int)>& signal_selected() { return selectedSignal_; }
  void setTitles(const std::vector<std::string>& titles);
  void setSelected(int index);
  int hovered() const { return hovered_; }

 private:
  sigc::signal<void(int)> selectedSignal_;
  std::vector<Gtk::Button*> segments_;
  int selected_ = -1;
  int hovered_ = -1;
};

enum class SettingsButtonStyle { quiet, primary };
void styleSettingsButton(Gtk::Button& button, SettingsButtonStyle style);

// A grid of cards inside a page that scrolls as a whole: it tells GTK that its height depends
// on its width, so it is measured for the columns it shows (a plain grid view is measured as
// one column there, and takes that height).
class FlowingGridView : public Gtk::GridView {
 public:
  FlowingGridView(const Glib::RefPtr<Gtk::SelectionModel>& model = {},
                  const Glib::RefPtr<Gtk::ListItemFactory>& factory = {})
      : Gtk::GridView(model, factory) {}

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }
};

}  // namespace Nimbrel::Views
