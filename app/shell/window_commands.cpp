/*
 * Holds the fixed table of the window's menu commands and the conversions a menu needs: a
 * command's kind to its action name, and a Chinese title to the text shown.
 */
#include "app/shell/window_commands.hpp"

#include "app/translations/l10n.hpp"
#include "app/translations/text_edits.hpp"

namespace Nimbrel {

using Kind = Window::AppKeyboardShortcutAction::Kind;

std::string WindowCommand::action() const { return "win." + std::string(Window::windowActionName(kind)); }

const std::array<WindowCommand, 4>& windowCommands() {
  static const std::array<WindowCommand, 4> commands{{
      {Kind::focusSearch, "聚焦搜索", {"<Control>l", "<Control>k", "<Control>f"}},
      {Kind::newFavoriteFolder, "新建收藏夹", {"<Control>n"}},
      {Kind::home, "返回主页", {"<Shift><Control>h"}},
      {Kind::toggleSidebar, "展开/收起侧栏", {"<Control>b"}},
  }};
  return commands;
}

// Replaced after translation, so a "⌘" inside the translated text changes too.
std::string menuTitle(std::string_view title) { return Text::replaceAll(L10n::t(title), "⌘", "Ctrl+"); }

}  // namespace Nimbrel
