/*
 * Holds the fixed table of menu commands and turns their titles into menu text; each row names a
 * NoticeCenter member, and the three search shortcuts share one.
 */
#include "app/shell/app_commands.hpp"

#include "app/platform/notice_center.hpp"
#include "app/translations/l10n.hpp"
#include "app/translations/text_edits.hpp"

namespace Nimbrel {

const std::array<AppCommand, 6>& appCommands() {
  static const std::array<AppCommand, 6> commands{{
      {"focus-search", "聚焦搜索", "<Control>l", &NoticeCenter::focusLocation},
      {"focus-search-k", "聚焦搜索（⌘K）", "<Control>k", &NoticeCenter::focusLocation},
      {"focus-search-f", "聚焦搜索（⌘F）", "<Control>f", &NoticeCenter::focusLocation},
      {"new-favorite-folder", "新建收藏夹", "<Control>n", &NoticeCenter::newFavoriteFolder},
      {"go-home", "返回主页", "<Shift><Control>h", &NoticeCenter::goHome},
      {"toggle-sidebar", "展开/收起侧栏", "<Control>b", &NoticeCenter::toggleSidebar},
  }};
  return commands;
}

// Translation comes first, as titles are looked up with ⌘ in them; a "聚焦搜索（⌘K）" left untranslated
// comes out as "聚焦搜索（Ctrl+K）".
std::string menuTitle(std::string_view title) { return Text::replaceAll(L10n::t(title), "⌘", "Ctrl+"); }

}  // namespace Nimbrel
