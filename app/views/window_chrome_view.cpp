#include "app/views/window_chrome_view.hpp"

#include "app/settings/window_chrome.hpp"
#include "app/views/theme.hpp"
#include "app/window/toolbar_material.hpp"

#include <gtkmm/headerbar.h>
#include <gtkmm/window.h>

namespace Nimbrel::Views {

// GTK draws the title bar itself (a header bar); the chrome's settings become its style
// classes: "lumet-chrome" on the header bar (flat grey, no bottom line) and "lumet-window" on
// the window (the grey behind the content). GTK tells of full screen only once it is done,
// so a change of the "fullscreened" property counts as the end of a transition. The header
// bar's material for the appearance is the style class "material-dark" or "material-light";
// the window keeps it in step with the appearance, its size, its activity and full screen.
struct WindowChromeView::Binding : ChromeWindow, Window::MaterialWindow {
  Binding(Gtk::Window& w, Gtk::HeaderBar& h, bool dark) : window(w), headerBar(h), view(dark) {}

  std::uintptr_t identity() const override { return reinterpret_cast<std::uintptr_t>(window.gobj()); }
  bool isFullScreen() const override { return window.is_fullscreen(); }
  void applyWindowStyle() override {
    if (window.get_titlebar() != &headerBar) window.set_titlebar(headerBar);
    headerBar.set_show_title_buttons(true);
  }
  void setChromeBackground(bool) override {
    if (!window.has_css_class("lumet-window")) window.add_css_class("lumet-window");
  }
  void applyToolbarMaterial(bool dark) override {
    if (!headerBar.has_css_class("lumet-chrome")) headerBar.add_css_class("lumet-chrome");
    const char* material = dark ? "material-dark" : "material-light";
    if (!headerBar.has_css_class(material)) {
      headerBar.remove_css_class(dark ? "material-light" : "material-dark");
      headerBar.add_css_class(material);
    }
  }
  bool isSettled() const override { return StandardWindowChrome::isSettled(*this); }
  void applyToolbarMaterial(bool dark, bool legacy) override {
    StandardWindowChrome::applyToolbarMaterial(*this, dark);
    if (legacy) setChromeBackground(dark);
  }

  Gtk::Window& window;
  Gtk::HeaderBar& headerBar;
  ChromeView view;
  Window::MainLoopTimers timers;
  Window::ToolbarMaterialSync material{timers};
  sigc::connection themeConnection;
};

WindowChromeView::WindowChromeView(Gtk::Window& window, Gtk::HeaderBar& headerBar, Theme& theme)
    : binding_(std::make_unique<Binding>(window, headerBar, theme.dark())) {
  Binding* binding = binding_.get();
  binding->themeConnection = theme.darkChanged.connect([binding](bool dark) {
    binding->view.update(dark);
    binding->material.update(dark);
  });
  window.property_fullscreened().signal_changed().connect([binding] {
    if (binding->window.is_fullscreen())
      binding->view.didEnterFullScreen();
    else
      binding->view.didExitFullScreen();
    binding->material.windowDidResize();
  });
  window.property_default_width().signal_changed().connect([binding] { binding->material.windowDidResize(); });
  window.property_default_height().signal_changed().connect([binding] { binding->material.windowDidResize(); });
  window.property_is_active().signal_changed().connect([binding] { binding->material.windowDidResize(); });
  window.signal_close_request().connect(
      [binding] {
        binding->view.willClose();
        return false;
      },
      false);
  binding->view.moveToWindow(binding);
  binding->material.update(theme.dark());
  binding->material.moveToWindow(binding);
}

WindowChromeView::~WindowChromeView() {
  binding_->themeConnection.disconnect();
  binding_->view.moveToWindow(nullptr);
  binding_->material.moveToWindow(nullptr);
}

}  // namespace Nimbrel::Views
