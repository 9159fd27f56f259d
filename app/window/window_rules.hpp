#pragma once
// The small rules of the main window's toolbar, search field, sidebar and panels: pure
// functions of their arguments, so that the views only draw what these decide.
#include "app/supervisor/local_service_manager.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Window {

using ServiceCase = LocalServiceManager::State::Case;

// The search field's width (when the header bar has the room), whether its prompt has to be
// shortened, and whether the keyboard-shortcuts button stays in the header bar (in a narrow
// window it goes: the menu lists the shortcuts too), for a window `windowWidth` wide whose
// field would show a text `textWidth` wide.
struct AdaptiveToolbarLayout {
  double searchWidth = 0;
  bool usesCompactPrompt = false;
  bool showsHelpButton = true;
  bool operator==(const AdaptiveToolbarLayout&) const = default;
};
AdaptiveToolbarLayout toolbarLayout(double windowWidth, double textWidth);

// The full prompt of the search field in a state of the local services (untranslated).
std::string_view toolbarSearchPrompt(ServiceCase state);
// The prompt shown, translated with `translate`: "Search" (never translated) while the field
// is too narrow for the full prompt and the services are ready or failed.
std::string toolbarSearchPlaceholder(ServiceCase state, bool usesCompactPrompt,
                                     const std::function<std::string(std::string_view)>& translate);
// The spinner at the field's end: while a page waits for the services or they are starting.
bool toolbarShowsSpinner(bool pageLoadPending, ServiceCase state);
// Whether a change of the field's text from `oldText` to `newText` submits at once: more than
// one character arrived in one go (a paste or a drop) and the new text is a platform link.
bool submitsOnTextChange(std::string_view oldText, std::string_view newText);

// The home page's status line under the product name (untranslated).
std::string_view homeSubtitle(ServiceCase state);

// A tooltip `size` large for a control at `anchor`, on a screen whose usable part is
// `screen`: centred 6 below the control, kept 6 inside the screen's sides (the right side
// winning), and above the control when it would not fit below. Y grows downwards.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
};
struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
Point tooltipOrigin(const Rect& anchor, double width, double height, const Rect& screen);

// The notifications panel's list height for `count` rows: 72 a row and 16, at most 420.
double notificationListHeight(std::size_t count);

// A folder's colour from its stored text: legacy colours mapped to their successors, then
// "#" and exactly six hexadecimal digits as red, green and blue; nothing for anything else.
struct FolderColor {
  double red = 0, green = 0, blue = 0;
  bool operator==(const FolderColor&) const = default;
};
std::optional<FolderColor> folderColor(const std::optional<std::string>& colorHex);
// The "#RRGGBB" the folder editor starts from: legacy colours mapped, nothing given "#FF3158".
std::string editorColorHex(const std::optional<std::string>& colorHex);
// The folder's icon, or the default icon of its name.
std::string folderIconName(const std::optional<std::string>& iconName, std::string_view name);

// How many cards two rows of a grid hold in `width` with cards at least 220 wide, 18 apart.
std::size_t collapsedGridLimit(double width);

}  // namespace Nimbrel::Window
