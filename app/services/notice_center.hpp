#pragma once
// The application's in-process notices: named events without an object or a payload, posted by
// commands, the settings window and the application delegate, and observed by the windows.
// Observers are called on the main thread, synchronously, in the order they registered.
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace Nimbrel {

namespace Notices {
inline constexpr std::string_view appLanguageDidChange = "Tessary.appLanguageDidChange";
inline constexpr std::string_view focusLocation = "Tessary.focusLocation";
inline constexpr std::string_view goHome = "Tessary.goHome";
inline constexpr std::string_view toggleSidebar = "Tessary.toggleSidebar";
inline constexpr std::string_view newFavoriteFolder = "Tessary.newFavoriteFolder";
inline constexpr std::string_view showVideoFavoritePicker = "Tessary.showVideoFavoritePicker";
inline constexpr std::string_view showVideoCachePicker = "Tessary.showVideoCachePicker";
inline constexpr std::string_view openChannelUpdateVideo = "Tessary.openChannelUpdateVideo";
inline constexpr std::string_view localDataImported = "Tessary.localDataImported";
// The appearance setting changed (the settings window posts it after writing
// "appAppearance"), so that every window applies the new colour scheme at once.
inline constexpr std::string_view appAppearanceDidChange = "Tessary.appAppearanceDidChange";
}  // namespace Notices

class NoticeCenter {
 public:
  // The application's one centre.
  static NoticeCenter& defaultCenter();

  // Calls `observer` after each post of `name` until the connection is disconnected.
  sigc::connection observe(std::string_view name, std::function<void()> observer);
  void post(std::string_view name);

  // Called with the name of every notice posted, before its observers.
  sigc::signal<void(const std::string&)> posted;

 private:
  std::map<std::string, sigc::signal<void()>, std::less<>> signals_;
};

}  // namespace Nimbrel
