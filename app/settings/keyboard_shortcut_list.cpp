/*
 * Builds the shortcut sheet's rows and turns a row's displayed keys into GTK accelerator strings.
 * The rows are literals whose titles go through L10n::t as the list is built. gtkAccelerators
 * later parses those same display labels back: it splits a range at its dash, chord strips the
 * modifiers, and keyName looks up the key that is left. The displayed text is thus the input of
 * the conversion, so a new label needs a form these steps understand.
 */
#include "app/settings/keyboard_shortcut_list.hpp"

#include "app/translations/l10n.hpp"

namespace Nimbrel::Settings {

namespace {

struct Row {
  const char* title;
  std::vector<std::string> keys;
};

// Translates the titles but copies the keys as they stand, which is why the Space label is
// translated where its row is written.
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
                           {"字幕", {"C"}}}),
  };
}

namespace {

// The key names GTK's accelerators use for the keys the list shows.
std::optional<std::string> keyName(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"[", "bracketleft"}, {"]", "bracketright"}, {",", "comma"}, {"/", "slash"},
      {"?", "question"},    {"←", "Left"},         {"→", "Right"}, {"F5", "F5"},
  };
  for (const auto& [shown, name] : kNames)
    if (key == shown) return std::string(name);
  // Letters come out in lower case, "K" as "k"; a lower-case letter, an empty label or an unlisted
  // longer one finds no name.
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9')))
    return std::string(1, static_cast<char>(key[0] >= 'A' && key[0] <= 'Z' ? key[0] - 'A' + 'a' : key[0]));
  return std::nullopt;
}

// Strips modifiers from the front, then names what is left: "Ctrl+[" gives "<Control>bracketleft".
std::optional<std::string> chord(std::string_view key, std::string_view spaceLabel) {
  std::string modifiers;
  // A match asks for another pass, so "Alt+Ctrl+K" works although Ctrl is tested before Alt.
  for (bool more = true; more;) {
    more = false;
    for (const auto& [prefix, modifier] : {std::pair<std::string_view, std::string_view>{"Ctrl+", "<Control>"},
                                           std::pair<std::string_view, std::string_view>{"Alt+", "<Alt>"}})
      if (key.starts_with(prefix) && key.size() > prefix.size()) {
        modifiers += modifier;
        key.remove_prefix(prefix.size());
        more = true;
      }
  }
  if (key == spaceLabel) return modifiers + "space";
  const std::optional<std::string> name = keyName(key);
  if (!name) return std::nullopt;
  return modifiers + *name;
}

}  // namespace

std::optional<std::string> gtkAccelerators(const KeyboardShortcutItem& item) {
  // Has to be the translation the row was built with: after a change of language an older row's
  // Space label no longer matches, and the row yields nothing.
  const std::string space = L10n::t("空格");
  std::string accelerators;
  for (const std::string& key : item.keys) {
    std::optional<std::string> one;
    constexpr std::string_view kRange = " – ";
    if (const std::size_t dash = key.find(kRange); dash != std::string::npos) {
      const auto from = chord(std::string_view(key).substr(0, dash), space);
      const auto to = chord(std::string_view(key).substr(dash + kRange.size()), space);
      if (from && to) one = *from + "..." + *to;
    } else {
      one = chord(key, space);
    }
    // One key without a name, or a range with one such end, drops the whole item.
    if (!one) return std::nullopt;
    if (!accelerators.empty()) accelerators += ' ';
    accelerators += *one;
  }
  return accelerators;
}

}  // namespace Nimbrel::Settings
