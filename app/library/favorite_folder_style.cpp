/*
 * Holds the fixed icon and colour palettes for favourite folders and answers whether a stored
 * style still belongs to them. The option lists are built afresh on each call so that their titles
 * pass through translation at that moment, while validation compares raw ids and hex strings.
 * validateFolders relies on that check, so the tables also decide which saved documents can be
 * loaded.
 */
#include "app/library/favorite_folder_style.hpp"

#include "app/library/library_files.hpp"
#include "app/translations/l10n.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace Nimbrel::Library::FavoriteFolderStyle {

namespace {

struct Icon {
  std::string_view id;
  std::string_view title;
};
// Dropping or renaming an id makes validateFolders reject any document whose folder still carries
// it. The array size must match the entries: a size that is too large leaves entries with an empty
// id, which isValid would then accept.
constexpr std::array<Icon, 18> kIcons{{
    {"playlist", "播放列表"},
    {"star", "星标"},
    {"clock", "稍后观看"},
    {"bookmark-simple", "书签"},
    {"play", "播放"},
    {"video-camera", "视频"},
    {"headphones", "音乐"},
    {"rss", "订阅"},
    {"folder-simple", "文件夹"},
    {"bell", "提醒"},
    {"globe", "全球"},
    {"eye", "观看"},
    {"thumbs-up", "喜欢"},
    {"newspaper", "资讯"},
    {"code", "编程"},
    {"desktop", "科技"},
    {"user", "人物"},
    {"lock", "私人"},
}};

struct Color {
  std::string_view hex;
  std::string_view title;
  bool dark;
};
constexpr std::array<Color, 18> kColors{{
    {"#1D1D1F", "黑色", false},
    {"#333333", "深灰", false},
    {"#7A7A7A", "浅灰", false},
    {"#B000C0", "洋红", false},
    {"#6D08E8", "紫色", false},
    {"#2447B9", "靛蓝", false},
    {"#1769FF", "蓝色", false},
    {"#0797B6", "青色", false},
    {"#00867A", "蓝绿", false},
    {"#009C6F", "翠绿", false},
    {"#00C853", "绿色", true},
    {"#72D400", "青柠", true},
    {"#FFB700", "黄色", true},
    {"#EE7400", "橙色", true},
    {"#FF3D00", "橙红", false},
    {"#F00813", "红色", false},
    {"#E90075", "粉红", false},
    {"#FF3158", "珊瑚红", false},
}};

}  // namespace

std::vector<FavoriteFolderIconOption> iconOptions() {
  std::vector<FavoriteFolderIconOption> out;
  for (const auto& icon : kIcons) out.push_back({std::string(icon.id), L10n::t(icon.title)});
  return out;
}

std::vector<FavoriteFolderColorOption> colorOptions() {
  std::vector<FavoriteFolderColorOption> out;
  for (const auto& color : kColors) {
    out.push_back({std::string(color.hex), L10n::t(color.title), color.dark});
  }
  return out;
}

const std::map<std::string, std::string, std::less<>>& legacyColorMap() {
  static const std::map<std::string, std::string, std::less<>> map{
      {"#202124", "#1D1D1F"}, {"#5B5B66", "#333333"}, {"#A1A1AA", "#7A7A7A"}};
  return map;
}

bool isValid(const std::optional<std::string>& icon, const std::optional<std::string>& color) {
  if (icon && std::none_of(kIcons.begin(), kIcons.end(), [&](const Icon& option) { return option.id == *icon; })) {
    return false;
  }
  if (!color) return true;
  if (std::any_of(kColors.begin(), kColors.end(), [&](const Color& option) { return option.hex == *color; })) {
    return true;
  }
  // Only old colours are matched in any letter case: "#a1a1aa" becomes "#A1A1AA" and is found,
  // while "#ffb700" fails because palette colours must match exactly above.
  std::string upper = *color;
  // std::toupper is undefined for negative values, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return legacyColorMap().contains(upper);
}

// Covers the names defaultFolders gives: "Watch Later" yields the clock and "Favorite" the star.
std::string defaultIconName(std::string_view name) {
  const std::string key = lowercased(trimmed(name));
  if (key == "watch later") return "clock";
  if (key == "favorite" || key == "favorites") return "star";
  return "playlist";
}

}  // namespace Nimbrel::Library::FavoriteFolderStyle
