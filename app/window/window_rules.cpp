/*
 * Computes what the window's parts show from plain values, without keeping any state: toolbar
 * widths and prompts, tooltip and list geometry, folder colours and icons, and the size of a
 * collapsed grid.
 */
#include "app/window/window_rules.hpp"

#include "app/library/favorite_folder_style.hpp"
#include "app/routing/url_routing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Nimbrel::Window {

AdaptiveToolbarLayout toolbarLayout(double windowWidth, double textWidth) {
  // A 900 wide window gives a field of 300. Text 200 wide wants 270, so the full prompt fits; at
  // 800 the field is 200 and the compact one is used.
  const double searchWidth = std::clamp(windowWidth - 600, 160.0, 420.0);
  const double desired = std::clamp(textWidth + 70, 220.0, 420.0);
  return {searchWidth, searchWidth < desired, windowWidth >= 900};
}

std::string_view toolbarSearchPrompt(ServiceCase state) {
  switch (state) {
    case ServiceCase::starting:
    case ServiceCase::idle: return "正在准备本地服务…";
    case ServiceCase::failed:
    case ServiceCase::ready: break;
  }
  return "搜索或粘贴 YouTube 链接";
}

std::string toolbarSearchPlaceholder(ServiceCase state, bool usesCompactPrompt,
                                     const std::function<std::string(std::string_view)>& translate) {
  const bool settled = state == ServiceCase::failed || state == ServiceCase::ready;
  // The compact word is returned as it stands, without `translate`; while the services are getting
  // ready the full message is shown even in a narrow field.
  if (settled && usesCompactPrompt) return "Search";
  return translate(toolbarSearchPrompt(state));
}

bool toolbarShowsSpinner(bool pageLoadPending, ServiceCase state) {
  return pageLoadPending || state == ServiceCase::starting || state == ServiceCase::idle;
}

bool submitsOnTextChange(std::string_view oldText, std::string_view newText) {
  // Typing key by key never submits; only a bulk insertion that resolves to a YouTube destination
  // does.
  if (!URLRouting::isBulkInsertion(oldText, newText)) return false;
  const auto instance = Platform::Url::parse(LocalServiceManager::pavonaURL());
  return instance && URLRouting::youtubeDestination(newText, *instance).has_value();
}

std::string_view homeSubtitle(ServiceCase state) {
  switch (state) {
    case ServiceCase::starting:
    case ServiceCase::idle: return "正在准备本地服务…";
    case ServiceCase::failed: return "本地服务暂时无法启动";
    case ServiceCase::ready: break;
  }
  return "一个完全保存在这台电脑上的私密有序资料库。";
}

Point tooltipOrigin(const Rect& anchor, double width, double height, const Rect& screen) {
  double x = anchor.x + anchor.width / 2 - width / 2;
  if (x <= screen.x + 6) x = screen.x + 6;
  // Applied after the left edge, so the right edge wins when the tooltip is too wide for both.
  if (screen.maxX() - width - 6 < x) x = screen.maxX() - width - 6;
  double y = anchor.maxY() + 6;
  // Goes above the anchor when there is no room below, yet not past the top margin. On a screen
  // from 0 to 800, an anchor at 760 of height 20 and a tooltip of 30 would end at 816, so it
  // starts at 724.
  if (!(y + height <= screen.maxY() - 6)) y = std::max(anchor.y - 6 - height, screen.y + 6);
  return {x, y};
}

// Five rows take 376; six would take 448 and are cut to 420.
double notificationListHeight(std::size_t count) { return std::min(72.0 * static_cast<double>(count) + 16, 420.0); }

namespace {

std::string uppercased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string mappedLegacy(const std::string& hex) {
  const auto& legacy = Library::FavoriteFolderStyle::legacyColorMap();
  const auto found = legacy.find(uppercased(hex));
  // Only the lookup ignores case: an unmapped colour comes back exactly as it was given.
  return found == legacy.end() ? hex : found->second;
}

}  // namespace

std::optional<FolderColor> folderColor(const std::optional<std::string>& colorHex) {
  if (!colorHex) return std::nullopt;
  const std::string hex = mappedLegacy(*colorHex);
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  // A "+" may lead the digits, as the platform's number reading allows; the value then has
  // five digits.
  std::string_view digits(hex.data() + 1, 6);
  if (digits.front() == '+') digits.remove_prefix(1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // All the digits must be read, so "#12G456" gives no colour.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // "#FF8000" becomes 1.0, about 0.502 and 0.
  return FolderColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

std::string editorColorHex(const std::optional<std::string>& colorHex) {
  return colorHex ? mappedLegacy(*colorHex) : std::string("#FF3158");
}

std::string folderIconName(const std::optional<std::string>& iconName, std::string_view name) {
  return iconName ? *iconName : Library::FavoriteFolderStyle::defaultIconName(name);
}

std::size_t collapsedGridLimit(double width) {
  // A width of 696 gives 714 / 238 = 3 columns and a limit of 6; at 695 it drops to 2 columns and
  // 4. The limit never falls below 2.
  const double columns = std::floor((width + 18) / 238);
  return 2 * static_cast<std::size_t>(std::max(1.0, columns));
}

}  // namespace Nimbrel::Window
