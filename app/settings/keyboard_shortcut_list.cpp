#include "app/settings/keyboard_shortcut_list.hpp"

#include "app/translations/l10n.hpp"

namespace Nimbrel::Settings {

namespace {

struct Row {
  const char* title;
  std::vector<std::string> keys;
};

KeyboardShortcutSection section(const char* title, const std::vector<Row>& rows) {
  KeyboardShortcutSection result{L10n::t(title), {}};
  for (const Row& row : rows) result.items.push_back({L10n::t(row.title), row.keys});
  return result;
}

}  // namespace

std::vector<KeyboardShortcutSection> keyboardShortcutSections() {
  return {
      section("导航", {{"显示快捷键", {"/", "?"}},
                       {"打开或关闭左侧栏", {"Ctrl+B", "["}},
                       {"搜索", {"Ctrl+K", "Ctrl+F"}},
                       {"回到首页", {"H"}},
                       {"后退", {"Ctrl+["}},
                       {"前进", {"Ctrl+]"}},
                       {"刷新", {"R"}},
                       {"打开或关闭频道更新", {"U"}},
                       {"设置", {"Ctrl+,"}}}),
      section("收藏夹", {{"首页", {"Ctrl+1"}},
                         {"第 1–7 个收藏夹", {"Ctrl+2 – Ctrl+8"}},
                         {"最后一个收藏夹", {"Ctrl+9"}},
                         {"新建收藏夹", {"Ctrl+N"}}}),
      section("视频播放", {{"播放或暂停", {L10n::t("空格")}},
                           {"保存到收藏夹", {"B", "S"}},
                           {"影院模式", {"T"}},
                           {"影院模式 / 播放器全屏", {"F"}},
                           {"缓存视频", {"D"}},
                           {"静音", {"M"}},
                           {"字幕", {"C"}},
                           {"画中画", {"P"}}}),
  };
}

}  // namespace Nimbrel::Settings
