#pragma once
// The main window: 1280 × 800 at first, at least 760 × 520, with the window chrome and the app
// menu in its header bar. Until the main window's pages exist its content is a placeholder in
// the theme: the brand logo, the search field, the local services' state and the way to the
// settings. It follows the interface language and the appearance at once.
#include "app/services/local_service_manager.hpp"

#include <memory>

namespace Gtk {
class ApplicationWindow;
}

namespace Nimbrel::Views {

class MainWindow {
 public:
  // `menu` is the app menu's model (a GMenuModel).
  MainWindow(LocalServiceManager& services, void* menu);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Gtk::ApplicationWindow& window();
  // Retranslates every text.
  void refreshTexts();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace Nimbrel::Views
