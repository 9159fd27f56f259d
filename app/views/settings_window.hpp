#pragma once
// The settings window: 760 × 520 with its header bar, the category list on the left (general,
// data and caches, local service, version) and one scrolling pane on the right. It holds its
// own favourites store, subscriptions store and watch history on the files of the main
// window's, for the library export and import; "?" (or "/") opens the keyboard-shortcuts sheet
// over it.
#include "app/supervisor/local_service_manager.hpp"

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Window;
}

namespace Nimbrel::Settings {
class VideoCacheSummary;
}

namespace Nimbrel::Shell {
class AppShell;
}

namespace Nimbrel::Views {

class Theme;

class SettingsWindow {
 public:
  // `videoCache` is the offline video cache as the data category sees it (none: an empty
  // cache that cannot be cleared). The language and the appearance change through `shell`,
  // which hears the window's steps for --trace; the window's chrome follows `theme`.
  SettingsWindow(Shell::AppShell& shell, Theme& theme, Settings::VideoCacheSummary* videoCache = nullptr);
  ~SettingsWindow();
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  Gtk::Window& window();
  void refreshTexts();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace Nimbrel::Views
