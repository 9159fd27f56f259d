#pragma once
// The native theme's button and field styles: the four button variants, the text field, the
// grid's expand toggle, and the settings window's quiet and primary buttons. Their looks are the
// style sheet's (resources/theme.css); these only give the widgets its classes.
#include <gtkmm/button.h>
#include <gtkmm/entry.h>

#include <functional>
#include <string>

namespace Nimbrel::Views {

enum class LumetButtonVariant { secondary, primary, ghost, row };

// Gives `button` the button style of `variant`; `horizontalPadding` (when not negative)
// replaces the variant's side padding.
void styleLumetButton(Gtk::Button& button, LumetButtonVariant variant, bool dimWhenDisabled,
                      int horizontalPadding = -1);
void styleLumetInput(Gtk::Entry& entry);

// The ghost button of a grid's count, with a caret that says whether the grid is `expanded`; a
// click calls `toggle` on the next idle turn, as toggling rebuilds the button.
Gtk::Button& expandToggleButton(const std::string& count, bool expanded, std::function<void()> toggle);

enum class SettingsButtonStyle { quiet, primary };
void styleSettingsButton(Gtk::Button& button, SettingsButtonStyle style);

}  // namespace Nimbrel::Views
