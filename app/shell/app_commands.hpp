#pragma once
// The application-wide menu commands: each has a Simplified-Chinese title (translated when the
// menu is built), a key with Ctrl (Shift+Ctrl for "返回主页"), and posts one notice. Ctrl
// stands where the Mac has ⌘, and titles that name their key say Ctrl too.
#include "app/platform/notice_center.hpp"

#include <array>
#include <string>
#include <string_view>

namespace Nimbrel {

struct AppCommand {
  // The application action it runs ("app." + action).
  std::string_view action;
  std::string_view title;
  // The GTK accelerator.
  std::string_view accelerator;
  // The notice it posts.
  NoticeOf notice;
};

const std::array<AppCommand, 6>& appCommands();

// `title` translated for a menu: L10n::t of it, with "⌘" shown as "Ctrl+".
std::string menuTitle(std::string_view title);

}  // namespace Nimbrel
