#pragma once
// The icons and colours a favourite folder may carry, the rule that checks them, the colours of
// an older palette that stay valid, and the icon of a folder that has none.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::Library {

struct FavoriteFolderIconOption {
  std::string id;
  // Translated when the list is read.
  std::string title;
};

struct FavoriteFolderColorOption {
  // "#" and six upper-case hexadecimal digits.
  std::string hex;
  std::string title;
  // Light swatches draw their check mark dark.
  bool usesDarkCheckmark = false;
};

namespace FavoriteFolderStyle {

// The 18 icons and 18 colours in display order, their titles in the current language.
std::vector<FavoriteFolderIconOption> iconOptions();
std::vector<FavoriteFolderColorOption> colorOptions();
// Old colour (upper case) to the palette colour it is shown as.
const std::map<std::string, std::string, std::less<>>& legacyColorMap();

// The icon, when given, is one of the icon ids exactly; the colour, when given, is a palette
// colour exactly or an old colour in any letter case.
bool isValid(const std::optional<std::string>& icon, const std::optional<std::string>& color);
// "clock" for "watch later", "star" for "favorite(s)", else "playlist" (trimmed, any case).
std::string defaultIconName(std::string_view name);

}  // namespace FavoriteFolderStyle
}  // namespace Nimbrel::Library
