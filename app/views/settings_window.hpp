#pragma once
// The settings window: 760 × 560, the category list on the left and one scrolling pane on the
// right. Until the settings sections exist it holds what the application has now: the
// interface language and the appearance, the local services' state and data folder, and the
// version with the update controls.
#include "app/services/local_service_manager.hpp"

#include <memory>

namespace Gtk {
class Window;
}

namespace Nimbrel::Views {

class SettingsWindow {
 public:
  explicit SettingsWindow(LocalServiceManager& services);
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
