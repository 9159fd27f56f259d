/*
 * Gives buttons and entries their style classes, and builds the caret button that expands or
 * collapses a grid.
 */
#include "app/views/lumet_widgets.hpp"

#include "app/translations/l10n.hpp"
#include "app/views/lumet_label.hpp"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace Nimbrel::Views {

void styleLumetButton(Gtk::Button& button, LumetButtonVariant variant, bool dimWhenDisabled, int horizontalPadding) {
  // Indexed by the enum's value, so the order must match LumetButtonVariant: ghost is 2 and picks
  // "ghost".
  static constexpr const char* kClasses[] = {"secondary", "primary", "ghost", "row"};
  button.add_css_class("lumet-button");
  button.add_css_class(kClasses[static_cast<int>(variant)]);
  if (dimWhenDisabled) button.add_css_class("dim-when-disabled");
  if (horizontalPadding >= 0) {
    const int padding = horizontalPadding;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("button { padding-left: " + std::to_string(padding) +
                             "px; padding-right: " + std::to_string(padding) + "px; }");
    // The provider is added to this button's own context, so its "button" rule reaches no other
    // button. One step above application priority, it wins over rules at that level.
    button.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
}

Gtk::Button& expandToggleButton(const std::string& count, bool expanded, std::function<void()> toggle) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_child(*Gtk::make_managed<LumetLabel>(count, expanded ? "caret-up" : "caret-down"));
  styleLumetButton(*button, LumetButtonVariant::ghost, true, 6);
  button->set_tooltip_text(L10n::t(expanded ? "收起" : "展开"));
  // The idle source holds its own copy of `toggle`, so the call still works if the button has been
  // destroyed by then.
  button->signal_clicked().connect([toggle = std::move(toggle)] { Glib::signal_idle().connect_once(toggle); });
  return *button;
}

void styleLumetInput(Gtk::Entry& entry) {
  entry.add_css_class("lumet-input");
  entry.set_has_frame(false);
}

void styleSettingsButton(Gtk::Button& button, SettingsButtonStyle style) {
  button.add_css_class(style == SettingsButtonStyle::quiet ? "settings-quiet" : "settings-primary");
  button.set_has_frame(false);
}

}  // namespace Nimbrel::Views
