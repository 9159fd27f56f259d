#pragma once
// The GTK style sheet of the native theme for one appearance: the palette of lumet_theme.hpp
// as named colours (@lumet_canvas, @lumet_text, ...) and the rules of the window chrome, the
// button and text-field styles, the icon-and-text label and the settings controls, by style
// class:
//
//   window.lumet-window, headerbar.lumet-chrome   the flat grey chrome of a window
//   .lumet-canvas, .lumet-sidebar                 page and sidebar backgrounds
//   .lumet-subtle, .lumet-caption                 secondary texts
//   button.lumet-button.{secondary,primary,ghost,row}[.dim-when-disabled]
//   entry.lumet-input
//   .lumet-icon                                   an icon drawn in the text colour
//   .settings-category[.selected], .settings-group-title, .settings-group-footer,
//   .settings-row, .settings-row-title, .settings-row-detail,
//   .settings-segmented, .settings-segment[.selected], button.settings-quiet,
//   button.settings-primary
//
// Sizes are in GTK's logical pixels, which stand for the points of the design.
#include <string>

namespace Nimbrel {

std::string lumetStyleSheet(bool dark);

}  // namespace Nimbrel
