/*
 * Assembles the settings window, connects it to its sources and gives it its words. build() makes
 * the widgets, most of them without text; refreshTexts() then fills them in the current language
 * and runs again when the language changes. Updater and service signals go to narrower methods
 * that redraw only their own part. The state sits in Parts, which the handlers reach by bare
 * reference, so the destructor disconnects them before Parts goes.
 */
#include "app/views/settings_window_state.hpp"

namespace Nimbrel::Views {

void SettingsWindow::Parts::build() {
  // 760 × 520 with its header bar and frame: as small as the main window may be.
  window.set_default_size(760, 520);
  window.set_size_request(760, 520);
  window.set_resizable(false);
  // An empty label takes the place of the title the header bar would draw; the window's own title
  // is still set in refreshTexts().
  headerBar.set_title_widget(*Gtk::make_managed<Gtk::Label>(""));
  chrome = std::make_unique<WindowChromeView>(window, headerBar, theme);
  buildSidebar();
  buildDetailPane();
  buildGeneral();
  buildData();
  buildService();
  buildVersion();
  root.append(sidebar);
  root.append(scroller);
  window.set_child(root);
  watchKeyboardShortcutsKey(window, [this] { showShortcuts(); });
}

// The categories' buttons, with the footer at the bottom.
void SettingsWindow::Parts::buildSidebar() {
  sidebar.add_css_class("lumet-sidebar");
  sidebar.set_size_request(196, -1);
  // The category buttons stretch across the sidebar, not the sidebar across the window.
  sidebar.set_hexpand(false);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  inner->set_margin_start(12);
  inner->set_margin_end(12);
  inner->set_margin_top(16);
  inner->set_margin_bottom(14);
  inner->set_vexpand(true);
  // The index is captured by value, so button i still selects category i once the loop is over.
  for (std::size_t i = 0; i < kSettingsCategories.size(); ++i) {
    categoryButtons.push_back(std::make_unique<SettingsCategoryButton>(kSettingsCategories[i].icon,
                                                                       [this, i] { select(static_cast<int>(i)); }));
    inner->append(*categoryButtons.back());
  }
  // An empty expanding box takes the spare height and so pushes the footer to the bottom.
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_vexpand(true);
  inner->append(*spacer);
  footer.add_css_class("lumet-subtle");
  footer.set_margin_start(10);
  footer.set_margin_end(10);
  footer.set_margin_bottom(4);
  footerText.add_css_class("lumet-caption");
  footerText.set_wrap(true);
  footerText.set_xalign(0);
  footer.append(footerIcon);
  footer.append(footerText);
  inner->append(footer);
  sidebar.append(*inner);
}

// The detail pane, its scroll bars hidden.
void SettingsWindow::Parts::buildDetailPane() {
  scroller.add_css_class("lumet-canvas");
  // NEVER rules out sideways scrolling, so the content's minimum width becomes the pane's;
  // EXTERNAL still scrolls vertically but draws no bar.
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
  scroller.set_hexpand(true);
  detail.add_css_class("lumet-canvas");
  detail.set_margin_start(32);
  detail.set_margin_end(32);
  detail.set_margin_top(26);
  detail.set_margin_bottom(32);
  title.add_css_class("lumet-title");
  title.set_xalign(0);
  detail.append(title);
  // The sections go in while still empty. Their order in the pane is set here, not by the order in
  // which the later build methods fill them.
  for (Gtk::Box& section : sections) detail.append(section);
  scroller.set_child(detail);
}

SettingsWindow::SettingsWindow(Shell::AppShell& shell, Theme& theme, Settings::VideoCacheSummary* videoCache)
    : parts_(std::make_unique<Parts>(shell, theme, videoCache)) {
  Parts& p = *parts_;
  LocalServiceManager& services = p.services;
  // Must come before the calls below: the rows are null and the category buttons do not exist
  // until it has run.
  p.build();
  // The connections are stored because these lambdas hold a plain reference to Parts, which does
  // not disconnect them by itself.
  p.connections.push_back(p.updater.changed.connect([&p] { p.showUpdater(); }));
  p.connections.push_back(
      services.stateChanged.connect([&p](const LocalServiceManager::State&) { p.showServiceState(); }));
  p.connections.push_back(services.companionStopped.connect([&p] { p.showServiceState(); }));
  p.connections.push_back(shell.notices().appLanguageDidChange.observe([this] { refreshTexts(); }));
  p.select(0);
  p.showUpdater();
  // Called once here to give the new widgets their first texts; afterwards the language notice
  // calls it.
  refreshTexts();
  // The image cache's figure is read each time the window is shown.
  p.window.signal_map().connect([&p] {
    p.refreshImageCacheSize(false);
    p.reportSectionDrawn();
  });
}

SettingsWindow::~SettingsWindow() {
  Parts& p = *parts_;
  // First of all, so that no signal can reach the widgets while they are being taken down.
  for (sigc::connection& c : p.connections) c.disconnect();
  KeyboardShortcutsSheet::dismiss(p.window);
  // Deleting null does nothing, so no check is needed when no dialog is open. It goes here while
  // its window still exists.
  delete p.dialog;
  p.dialog = nullptr;
}

Gtk::Window& SettingsWindow::window() { return parts_->window; }

// Rewrites every text that depends on the language, so it can be called any number of times, but
// only after build().
void SettingsWindow::refreshTexts() {
  Parts& p = *parts_;
  const AppLanguage current = currentAppLanguage();
  p.window.set_title(L10n::t("设置"));
  for (std::size_t i = 0; i < kSettingsCategories.size(); ++i)
    p.categoryButtons[i]->setTitle(L10n::t(kSettingsCategories[i].title));
  p.footerText.set_text(L10n::t("视频库保存在本地"));
  p.title.set_text(L10n::t(kSettingsCategories[static_cast<std::size_t>(p.category)].title));

  // General.
  p.languageName.set_text(kSettingsLanguageNames[static_cast<std::size_t>(current)]);
  // Opacity rather than visibility keeps a hidden tick's space, so the names stay aligned. The
  // ticks were added in the order of allAppLanguages(), which must match the enum's values for i
  // to be the right language.
  for (std::size_t i = 0; i < p.languageChecks.size(); ++i)
    p.languageChecks[i]->set_opacity(i == static_cast<std::size_t>(current) ? 1 : 0);
  p.languageRow->setTitle(L10n::t("App 语言"));
  p.languageRow->setDetail(L10n::t("更改会立即应用到所有窗口。"));
  p.appearanceRow->setTitle(L10n::t("外观"));
  std::vector<std::string> titles;
  // Here too list order and enum value must agree: an appearance with the value 1 has to be the
  // second one listed for setSelected() to highlight it.
  for (const AppAppearance a : allAppAppearances()) titles.push_back(L10n::t(title(a)));
  p.appearance.setTitles(titles);
  p.appearance.setSelected(static_cast<int>(currentAppAppearance()));
  p.shortcutsRow->setTitle(L10n::t("键盘快捷键"));
  p.shortcutsRow->setDetail(L10n::t("查看导航、收藏夹和视频播放快捷键，也可以随时按 ? 打开。"));
  p.shortcutsButton.set_label(L10n::t("查看快捷键"));

  // Data and caches.
  p.library.setFooter(L10n::t("视频缓存不会包含在备份文件中。"));
  p.libraryTitle.set_text(L10n::t("数据保存在本地"));
  p.libraryDetail.set_text(L10n::t("频道订阅、收藏夹、播放列表和最近观看只保存在这台电脑上。"));
  p.importLabel.setTitle(L10n::t("导入备份"));
  p.exportLabel.setTitle(L10n::t("导出备份"));
  p.openData.set_label(L10n::t("打开数据目录"));
  p.caches.setTitle(L10n::t("缓存"));
  p.imageRow->setTitle(L10n::t("图片缓存"));
  // Uses the size last read; changing the language does not measure the cache again.
  p.imageRow->setDetail(Settings::imageCacheDetail(p.imageCacheBytes));
  p.clearImages.set_label(L10n::t("清除"));
  p.videoRow->setTitle(L10n::t("视频缓存"));
  p.clearVideos.set_label(L10n::t("清除"));
  // This text depends on the cache as well as the language, so it is left to the method that also
  // runs when the cache changes.
  p.showVideoCache();

  // Local service.
  p.stateRow->setTitle(L10n::t("运行状态"));
  p.addressRow->setTitle(L10n::t("服务地址"));
  p.restartButton.set_label(L10n::t("重启本地服务"));
  p.openLogs.set_label(L10n::t("打开日志目录"));
  p.showServiceState();

  // Version.
  p.versionRow->setTitle(L10n::t("当前版本"));
  p.automaticRow->setTitle(L10n::t("自动更新"));
  // Without a source of updates both rows below give that as their detail, in place of describing
  // what they do.
  const bool feed = p.updater.configuration().canCheck();
  const std::string noFeed(UpdateTexts::text(UpdateTexts::Message::noFeed, current));
  p.automaticRow->setDetail(feed ? L10n::t("自动检查新版本，有新版本时会告诉你。") : noFeed);
  p.checkRow->setTitle(L10n::t("检查更新"));
  p.checkRow->setDetail(feed ? L10n::t("检查 GitHub 上发布的最新版本。") : noFeed);
  p.checkButton.set_label(L10n::t("检查更新"));
  p.trace(std::string("settings texts ") + std::string(rawValue(current)));
}

}  // namespace Nimbrel::Views
