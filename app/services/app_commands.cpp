/*
 * Supplies the fixed table of commands, each with an id, a title, a shortcut and the notice it
 * stands for, and adapts titles for menus. Three entries share one notice, which gives that action
 * three shortcuts.
 */
#include "app/services/app_commands.hpp"

#include "app/services/l10n.hpp"
#include "app/services/notice_center.hpp"
#include "app/services/text_edits.hpp"

namespace Nimbrel {

const std::array<AppCommand, 6>& appCommands() {
  static const std::array<AppCommand, 6> commands{{
      {"focus-search", "聚焦搜索", "<Control>l", Notices::focusLocation},
      {"focus-search-k", "聚焦搜索（⌘K）", "<Control>k", Notices::focusLocation},
      {"focus-search-f", "聚焦搜索（⌘F）", "<Control>f", Notices::focusLocation},
      {"new-favorite-folder", "新建收藏夹", "<Control>n", Notices::newFavoriteFolder},
      {"go-home", "返回主页", "<Shift><Control>h", Notices::goHome},
      {"toggle-sidebar", "展开/收起侧栏", "<Control>b", Notices::toggleSidebar},
  }};
  return commands;
}

std::string menuTitle(std::string_view title) {
  // Translated first, with "⌘" still in the text as the table has it; then "⌘K" becomes "Ctrl+K".
  return Text::replaceAll(L10n::t(title), "⌘", "Ctrl+");
}

}  // namespace Nimbrel
