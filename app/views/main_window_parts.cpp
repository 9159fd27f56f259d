/*
 * Words a library date and a video count through L10n::t at each call, keeping nothing between
 * calls.
 */
#include "app/views/main_window_parts.hpp"

#include "app/routing/date.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/translations/l10n.hpp"

namespace Nimbrel::Views {

std::string relativeText(double libraryDate) {
  return WatchEntry::relativeTimeText(dateSinceReferenceDate(libraryDate), currentDate(),
                                      [](std::string_view text) { return L10n::t(text); });
}

// For 3, the whole "3 个视频" is handed over, number included.
std::string videoCountText(std::size_t count) { return L10n::t(std::to_string(count) + " 个视频"); }

}  // namespace Nimbrel::Views
