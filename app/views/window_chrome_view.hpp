#pragma once
// The window chrome of a GTK window: the model of app/settings/window_chrome.hpp bound to the
// window's header bar, its full-screen state and the theme's appearance.
#include <memory>

namespace Gtk {
class Window;
class HeaderBar;
}  // namespace Gtk

namespace Nimbrel::Views {

class Theme;

class WindowChromeView {
 public:
  // Gives `window` the header bar `headerBar` (owned by the window) and keeps the chrome on
  // them, in the appearance `theme` has in effect, until the window is destroyed.
  WindowChromeView(Gtk::Window& window, Gtk::HeaderBar& headerBar, Theme& theme);
  ~WindowChromeView();
  WindowChromeView(const WindowChromeView&) = delete;
  WindowChromeView& operator=(const WindowChromeView&) = delete;

 private:
  struct Binding;
  std::unique_ptr<Binding> binding_;
};

}  // namespace Nimbrel::Views
