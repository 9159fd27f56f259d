#pragma once
// The main window's menu commands: each is one of the window's own actions ("win." + its name,
// see Window::windowActionName) with a Simplified-Chinese title (translated when the menu is
// built) and its keys with Ctrl (Shift+Ctrl for "返回主页"), the first of which the menu shows.
// Ctrl stands where the Mac has ⌘, and titles that name their key say Ctrl too.
#include "app/window/keyboard_shortcuts.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel {

struct WindowCommand {
  Window::AppKeyboardShortcutAction::Kind kind;
  std::string_view title;
  // The GTK accelerators.
  std::vector<std::string> accelerators;

  // The detailed name of the window action it runs ("win.go-home").
  std::string action() const;
};

const std::array<WindowCommand, 4>& windowCommands();

// `title` translated for a menu: L10n::t of it, with "⌘" shown as "Ctrl+".
std::string menuTitle(std::string_view title);

}  // namespace Nimbrel
