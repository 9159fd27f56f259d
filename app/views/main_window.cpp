#include "app/views/main_window.hpp"

#include "app/services/l10n.hpp"
#include "app/services/notice_center.hpp"
#include "app/services/resource_bundle.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/window_chrome_view.hpp"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/image.h>

namespace Nimbrel::Views {

struct MainWindow::Parts {
  explicit Parts(LocalServiceManager& s) : services(s) {}

  LocalServiceManager& services;
  Gtk::ApplicationWindow window;
  Gtk::HeaderBar headerBar;
  Gtk::MenuButton menuButton;
  LumetIcon menuIcon{"list", 16};
  Gtk::Box content{Gtk::Orientation::VERTICAL, 18};
  Gtk::Image logo;
  Gtk::Label name{"Nimbrel"};
  Gtk::Label tagline;
  Gtk::Entry search;
  Gtk::Label status;
  Gtk::Box buttons{Gtk::Orientation::HORIZONTAL, 10};
  Gtk::Button settingsButton;
  LumetLabel settingsLabel{"", "gear-six"};
  Gtk::Button retryButton;
  LumetLabel retryLabel{"", "arrow-clockwise"};
  std::unique_ptr<WindowChromeView> chrome;
  std::vector<sigc::connection> connections;

  void showState(const LocalServiceManager::State& state) {
    using Case = LocalServiceManager::State::Case;
    switch (state.stateCase()) {
      case Case::starting:
        status.set_text(state.text());
        break;
      case Case::failed:
        status.set_text(state.text());
        break;
      case Case::idle:
        status.set_text(L10n::t("未启动"));
        break;
      case Case::ready:
        status.set_text(L10n::t("运行中"));
        break;
    }
    retryButton.set_visible(state.stateCase() == Case::failed);
  }
};

MainWindow::MainWindow(LocalServiceManager& services, void* menu)
    : parts_(std::make_unique<Parts>(services)) {
  Parts& p = *parts_;
  p.window.set_default_size(1280, 800);
  // The header bar shows no title; the desktop's task lists still name the application.
  p.window.set_title("Nimbrel");
  p.headerBar.set_title_widget(*Gtk::make_managed<Gtk::Label>(""));
  p.menuButton.set_child(p.menuIcon);
  p.menuButton.set_has_frame(false);
  p.menuButton.set_menu_model(Glib::wrap(static_cast<GMenuModel*>(menu), true));
  p.headerBar.pack_end(p.menuButton);
  p.chrome = std::make_unique<WindowChromeView>(p.window, p.headerBar);

  p.content.add_css_class("lumet-canvas");
  p.content.set_size_request(760, 520);
  p.content.set_valign(Gtk::Align::FILL);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  column->set_valign(Gtk::Align::CENTER);
  column->set_vexpand(true);
  column->set_halign(Gtk::Align::CENTER);
  if (const auto bundle = ResourceBundle::location())
    p.logo.set((*bundle / "Brand" / "home-logo.png").string());
  p.logo.set_pixel_size(96);
  p.logo.set_halign(Gtk::Align::CENTER);
  p.name.add_css_class("lumet-title");
  p.tagline.add_css_class("lumet-subtle");
  styleLumetInput(p.search);
  p.search.set_size_request(440, -1);
  p.status.add_css_class("lumet-caption");
  p.status.set_wrap(true);
  p.status.set_max_width_chars(60);
  p.status.set_justify(Gtk::Justification::CENTER);
  styleLumetButton(p.settingsButton, LumetButtonVariant::secondary, true);
  p.settingsButton.set_child(p.settingsLabel);
  p.settingsButton.set_action_name("app.settings");
  styleLumetButton(p.retryButton, LumetButtonVariant::primary, true);
  p.retryButton.set_child(p.retryLabel);
  p.retryButton.signal_clicked().connect([&services] {
    services.stop();
    services.setState(LocalServiceManager::State::idle());
    services.start();
  });
  p.buttons.set_halign(Gtk::Align::CENTER);
  p.buttons.append(p.settingsButton);
  p.buttons.append(p.retryButton);
  column->append(p.logo);
  column->append(p.name);
  column->append(p.tagline);
  column->append(p.search);
  column->append(p.status);
  column->append(p.buttons);
  p.content.append(*column);
  p.window.set_child(p.content);

  p.connections.push_back(services.stateChanged.connect([&p](const LocalServiceManager::State& s) { p.showState(s); }));
  NoticeCenter& notices = NoticeCenter::defaultCenter();
  p.connections.push_back(notices.observe(Notices::appLanguageDidChange, [this] { refreshTexts(); }));
  p.connections.push_back(notices.observe(Notices::focusLocation, [&p] { p.search.grab_focus(); }));
  p.connections.push_back(notices.observe(Notices::goHome, [&p] { p.search.set_text(""); }));
  refreshTexts();
}

MainWindow::~MainWindow() {
  for (sigc::connection& c : parts_->connections) c.disconnect();
}

Gtk::ApplicationWindow& MainWindow::window() { return parts_->window; }

void MainWindow::refreshTexts() {
  Parts& p = *parts_;
  p.tagline.set_text(L10n::t("视频库保存在本地"));
  p.search.set_placeholder_text(L10n::t("搜索或粘贴 YouTube 链接"));
  p.settingsLabel.setTitle(L10n::t("设置"));
  p.retryLabel.setTitle(L10n::t("重试"));
  p.menuButton.set_tooltip_text(L10n::t("设置"));
  p.showState(p.services.state());
}

}  // namespace Nimbrel::Views
