#pragma once
// The main window: 1280 × 800 at first, at least 760 × 520. Its toolbar in the header bar
// (sidebar, back, forward, Home, the search and link field, refresh, the channel-update bell
// and the keyboard-shortcuts help), the sidebar of folders, and the content: Home, a folder
// page or a page of the local server. It follows the interface language and the appearance at
// once, and handles its own keys and the mouse's side buttons.
#include "app/views/display_services.hpp"

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class ApplicationWindow;
}

namespace Nimbrel::Shell {
class AppShell;
}

namespace Nimbrel::Views {

// It draws a WindowController of `shell` (the stores, the window model and the page host) and
// hands the user's doings to it; its lines of the --trace output go to the shell.
class MainWindow {
 public:
  // `menu` is the app menu's model (a GMenuModel); `openSettings` opens the settings window.
  MainWindow(Shell::AppShell& shell, DisplayServices display, void* menu, std::function<void()> openSettings);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Gtk::ApplicationWindow& window();
  // Retranslates every text.
  void refreshTexts();
  // A "nimbrel://open?url=..." link handed to the application; true when it opened a page.
  bool openSharedLink(const std::string& link);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace Nimbrel::Views
