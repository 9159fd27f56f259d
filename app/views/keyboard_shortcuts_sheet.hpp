#pragma once
// The keyboard-shortcuts sheet: a 520 × 590 window over its parent (the main window or the
// settings window) listing the shortcuts in three sections. It closes on its close button, on
// Escape, on a press in another window of the application (which the press does nothing else
// to) and when another program takes the focus from it. "?" does not close it.
//
// And the key that opens it: "?" or "/" (alone or with Shift only, not repeated), typed in a
// window while no text field of that window has the focus and no sheet is open over it.
#include "app/window/keyboard_shortcuts.hpp"

#include <functional>
#include <string>

namespace Gtk {
class Window;
}

namespace Nimbrel::Views {

class KeyboardShortcutsSheet {
 public:
  // Shows the sheet over `parent`, freshly built in the current interface language; does
  // nothing while one is open over it. `trace` hears "shortcuts-sheet shown" and
  // "shortcuts-sheet closed".
  static void present(Gtk::Window& parent, const std::function<void(const std::string&)>& trace = {});
  // Whether a sheet is open over `parent`.
  static bool isShownOver(Gtk::Window& parent);
  // Closes the sheet over `parent`, if there is one.
  static void dismiss(Gtk::Window& parent);
};

// One key press of `window` as the key rules see it: the characters with and without the
// modifiers, the modifiers (a GdkModifierType), whether it repeats a key still held, and whether
// a text field of the window has the focus.
Window::KeyPress keyPressOf(Gtk::Window& window, unsigned keyval, unsigned keycode, unsigned modifierState,
                            bool repeated);

// Makes the shortcuts key of `window` open the sheet over it through `open`.
void watchKeyboardShortcutsKey(Gtk::Window& window, std::function<void()> open);

}  // namespace Nimbrel::Views
