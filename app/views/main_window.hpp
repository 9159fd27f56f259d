#pragma once
// The main window: 1280 × 800 at first, at least 760 × 520. Its toolbar in the header bar
// (sidebar, back, forward, Home, the search and link field, refresh, the channel-update bell
// and the keyboard-shortcuts help), the sidebar of folders, and the content: Home, a folder
// page or a page of the local server. It owns the folders, subscriptions and channel
// notification stores for its life, follows the interface language and the appearance at once,
// and handles its own keys and the mouse's side buttons.
#include "app/services/local_service_manager.hpp"

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class ApplicationWindow;
}

namespace Nimbrel::Views {

class MainWindow {
 public:
  // `menu` is the app menu's model (a GMenuModel); `openSettings` opens the settings window;
  // `trace` takes the window's lines of the --trace output (may be empty).
  MainWindow(LocalServiceManager& services, void* menu, std::function<void()> openSettings,
             std::function<void(const std::string&)> trace);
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
