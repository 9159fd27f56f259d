#include "app/views/settings_window.hpp"

#include "app/library/favorites_store.hpp"
#include "app/pages/image_cache_store.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/platform/notice_center.hpp"
#include "app/routing/watch_history.hpp"
#include "app/settings/app_appearance.hpp"
#include "app/settings/data_settings.hpp"
#include "app/shell/app_shell.hpp"
#include "app/translations/app_language.hpp"
#include "app/translations/l10n.hpp"
#include "app/updates/app_updater.hpp"
#include "app/views/help_dialogs.hpp"
#include "app/views/keyboard_shortcuts_sheet.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/lumet_label.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/next_frame.hpp"
#include "app/views/settings_backup_transfer.hpp"
#include "app/views/settings_category_button.hpp"
#include "app/views/settings_group.hpp"
#include "app/views/settings_row.hpp"
#include "app/views/settings_segmented_control.hpp"
#include "app/views/theme.hpp"
#include "app/views/window_chrome_view.hpp"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <array>

namespace Nimbrel::Views {

namespace {

struct Category {
  const char* rawValue;
  const char* title;
  const char* icon;
};

constexpr std::array<Category, 4> kCategories{{
    {"general", "通用", "gear-six"},
    {"data", "数据与缓存", "hard-drive"},
    {"service", "本地服务", "desktop"},
    {"version", "版本", "arrow-clockwise"},
}};

// The languages' own names, shown untranslated.
constexpr std::array<const char*, 8> kLanguageNames{"简体中文", "繁體中文", "English", "日本語",
                                                    "한국어",   "Deutsch",  "Español", "ไทย"};

Gtk::Label& makeLabel(const char* cssClass) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class(cssClass);
  label->set_xalign(0);
  return *label;
}

}  // namespace

struct SettingsWindow::Parts {
  Parts(Shell::AppShell& a, Theme& t, Settings::VideoCacheSummary* v)
      : shell(a),
        theme(t),
        services(a.services()),
        videoCache(v),
        trace([&a](const std::string& line) { a.trace(line); }),
        favorites(services.dataRoot() / "favorites.json"),
        subscriptions(services.dataRoot() / "subscriptions.json"),
        history(a.defaults()),
        data({favorites, subscriptions, history}, services.dataRoot() / "Backups", a.notices()),
        updater(a.updater()) {}

  Shell::AppShell& shell;
  Theme& theme;
  LocalServiceManager& services;
  Settings::VideoCacheSummary* videoCache;
  std::function<void(const std::string&)> trace;
  Library::FavoritesStore favorites;
  Library::ChannelSubscriptionStore subscriptions;
  WatchHistory history;
  Settings::DataSettings data;
  AppUpdater& updater;
  std::int64_t imageCacheBytes = 0;

  Gtk::Window window;
  Gtk::HeaderBar headerBar;
  std::unique_ptr<WindowChromeView> chrome;
  Gtk::Box root{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::Box sidebar{Gtk::Orientation::VERTICAL, 6};
  std::vector<std::unique_ptr<SettingsCategoryButton>> categoryButtons;
  Gtk::Box footer{Gtk::Orientation::HORIZONTAL, 7};
  LumetIcon footerIcon{"lock", 13};
  Gtk::Label footerText;
  Gtk::ScrolledWindow scroller;
  Gtk::Box detail{Gtk::Orientation::VERTICAL, 28};
  Gtk::Label title;
  std::array<Gtk::Box, 4> sections{Gtk::Box(Gtk::Orientation::VERTICAL, 16), Gtk::Box(Gtk::Orientation::VERTICAL, 24),
                                   Gtk::Box(Gtk::Orientation::VERTICAL, 16), Gtk::Box(Gtk::Orientation::VERTICAL, 0)};
  int category = 0;

  // General.
  SettingsGroup general;
  Gtk::MenuButton languageButton;
  Gtk::Box languageLabel{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label languageName;
  LumetIcon languageCaret{"caret-down", 12};
  Gtk::Popover languagePopover;
  Gtk::Box languageList{Gtk::Orientation::VERTICAL, 2};
  std::vector<LumetIcon*> languageChecks;
  std::unique_ptr<SettingsRow> languageRow;
  SettingsSegmentedControl appearance;
  std::unique_ptr<SettingsRow> appearanceRow;
  Gtk::Button shortcutsButton;
  std::unique_ptr<SettingsRow> shortcutsRow;

  // Data and caches.
  SettingsGroup library;
  Gtk::Label& libraryTitle = makeLabel("settings-intro-title");
  Gtk::Label& libraryDetail = makeLabel("settings-intro-detail");
  Gtk::Button importButton, exportButton, openData;
  LumetLabel importLabel{"", "download-simple"};
  LumetLabel exportLabel{"", "floppy-disk"};
  SettingsGroup caches;
  Gtk::Button clearImages, clearVideos;
  std::unique_ptr<SettingsRow> imageRow, videoRow;
  SettingsBackupTransfer transfer{
      window, data,
      [this](const std::string& heading, const std::string& message,
             const std::vector<std::pair<std::string, int>>& buttons,
             std::function<void(int)> answer) { ask(heading, message, buttons, std::move(answer)); },
      [this](const Settings::TransferNotice& notice) { show(notice); }};

  // Local service.
  SettingsGroup service;
  Gtk::Box status{Gtk::Orientation::HORIZONTAL, 7};
  Gtk::Box statusDot;
  Gtk::Label& statusText = makeLabel("settings-status-text");
  Gtk::Label& address = makeLabel("settings-mono");
  std::unique_ptr<SettingsRow> stateRow, addressRow;
  Gtk::Button restartButton, openLogs;

  // Version.
  SettingsGroup version;
  Gtk::Label& versionValue = makeLabel("settings-value");
  Gtk::Switch automaticSwitch;
  Gtk::Button checkButton;
  std::unique_ptr<SettingsRow> versionRow, automaticRow, checkRow;

  Gtk::MessageDialog* dialog = nullptr;
  std::vector<sigc::connection> connections;
  sigc::connection sectionDrawn;
  // Declared last: destroyed first, so no task outlives the fields it uses.
  Platform::TaskGroup tasks;

  void select(int index) {
    category = index;
    for (std::size_t i = 0; i < categoryButtons.size(); ++i) {
      categoryButtons[i]->setSelected(static_cast<int>(i) == index);
      sections[i].set_visible(static_cast<int>(i) == index);
    }
    title.set_text(L10n::t(kCategories[static_cast<std::size_t>(index)].title));
    scroller.get_vadjustment()->set_value(0);
    trace("settings category " + std::string(kCategories[static_cast<std::size_t>(index)].rawValue));
    reportSectionDrawn();
  }

  // Drawn (after GTK's handler), the section takes presses: window tests wait for the line.
  // The frame is asked for, as a section shown already asks for none. A window not shown yet
  // has no frame to wait for: it reports its first section once it is mapped.
  void reportSectionDrawn() {
    const std::string raw = kCategories[static_cast<std::size_t>(category)].rawValue;
    afterNextFrame(
        window, sectionDrawn, [this, raw] { trace("settings section drawn " + raw); }, true);
  }

  void chooseLanguage(AppLanguage language) {
    languagePopover.popdown();
    shell.setLanguage(language);
  }

  void chooseAppearance(int index) {
    const AppAppearance chosen = allAppAppearances()[static_cast<std::size_t>(index)];
    appearance.setSelected(index);
    shell.setAppearance(chosen);
  }

  void showShortcuts() { KeyboardShortcutsSheet::present(window, trace); }

  // A dialog over the window: `buttons` are (text, response) pairs; `answer` gets the response.
  void ask(const std::string& heading, const std::string& message,
           const std::vector<std::pair<std::string, int>>& buttons, std::function<void(int)> answer) {
    delete dialog;
    dialog = new Gtk::MessageDialog(window, heading, false, Gtk::MessageType::OTHER, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(message);
    dialog->set_title(heading);
    for (const auto& [text, response] : buttons) {
      Gtk::Button* button = dialog->add_button(text, response);
      if (response == static_cast<int>(Gtk::ResponseType::REJECT)) button->add_css_class("destructive-action");
    }
    dialog->signal_response().connect([this, answer = std::move(answer)](int response) {
      Gtk::MessageDialog* shown = dialog;
      dialog = nullptr;
      shown->set_visible(false);
      Glib::signal_idle().connect_once([shown] { delete shown; });
      if (answer) answer(response);
    });
    trace("settings alert " + heading);
    dialog->present();
  }

  void show(const Settings::TransferNotice& notice) {
    ask(notice.title, notice.message, {{L10n::t("好"), static_cast<int>(Gtk::ResponseType::OK)}}, {});
  }

  // Data: the caches.
  void setImageCacheBytes(std::uint64_t bytes) {
    imageCacheBytes = static_cast<std::int64_t>(bytes);
    imageRow->setDetail(Settings::imageCacheDetail(imageCacheBytes));
    clearImages.set_sensitive(imageCacheBytes > 0);
    trace("settings image-cache " + std::to_string(imageCacheBytes));
  }

  // Reads the image cache's disk usage, after emptying the cache when `clear`.
  void refreshImageCacheSize(bool clear) {
    tasks.spawn([this, clear](std::shared_ptr<Platform::Cancellation>) { return readImageCache(clear); });
  }

  Platform::Task<void> readImageCache(bool clear) {
    Pages::ImageCacheStore& store = shell.images();
    const std::uint64_t bytes = clear ? co_await store.removeAll() : co_await store.diskUsageBytes();
    setImageCacheBytes(bytes);
  }

  void showVideoCache() {
    const std::size_t count = videoCache ? videoCache->entryCount() : 0;
    videoRow->setDetail(Settings::videoCacheDetail(count, videoCache ? videoCache->totalByteCount() : 0));
    clearVideos.set_sensitive(videoCache && Settings::canClearVideoCache(*videoCache));
  }

  void confirmClearVideoCache() {
    if (!videoCache) return;
    enum Choice { cancel = 1 };
    ask(L10n::t("清除全部视频缓存？"), Settings::clearVideoCacheMessage(videoCache->entryCount()),
        {{L10n::t("取消"), cancel}, {L10n::t("清除全部视频缓存"), static_cast<int>(Gtk::ResponseType::REJECT)}},
        [this](int response) {
          if (response == static_cast<int>(Gtk::ResponseType::REJECT) && videoCache)
            show(Settings::clearVideoCache(*videoCache));
        });
  }

  // Local service.
  void showServiceState() {
    using Case = LocalServiceManager::State::Case;
    const LocalServiceManager::State& state = services.state();
    const char* word = "未启动";
    statusDot.remove_css_class("ready");
    statusDot.remove_css_class("failed");
    switch (state.stateCase()) {
      case Case::ready:
        word = "运行中";
        statusDot.add_css_class("ready");
        break;
      case Case::idle: break;
      case Case::starting: word = "启动中"; break;
      case Case::failed:
        word = "启动失败";
        statusDot.add_css_class("failed");
        break;
    }
    statusText.set_text(L10n::t(word));
    const bool withMessage = state.stateCase() == Case::starting || state.stateCase() == Case::failed;
    stateRow->setDetail(withMessage ? L10n::t(state.text()) : "");
    // The other services run on without the companion; the restart below brings it back.
    if (state.stateCase() == Case::ready && services.companionHasStopped()) {
      statusDot.remove_css_class("ready");
      statusDot.add_css_class("failed");
      stateRow->setDetail(ServiceError::processStopped(L10n::t("视频代理")).errorDescription([](std::string_view t) {
        return L10n::t(t);
      }));
    }
  }

  void showUpdater() {
    checkButton.set_sensitive(updater.canCheckForUpdates());
    // Without a feed neither control can do anything, so the switch is drawn off rather than
    // promising checks that never run; the stored preference is left as it is.
    automaticSwitch.set_sensitive(updater.configuration().canCheck());
    if (automaticSwitch.get_active() != automaticShown()) automaticSwitch.set_active(automaticShown());
    trace(std::string("settings automatic updates ") + (automaticSwitch.get_active() ? "on" : "off") +
          (automaticSwitch.get_sensitive() ? "" : " insensitive"));
  }

  bool automaticShown() const { return updater.configuration().canCheck() && updater.automaticallyChecksForUpdates(); }

  void build();
  void buildSidebar();
  void buildDetailPane();
  void buildGeneral();
  void buildData();
  void buildService();
  void buildVersion();
};

void SettingsWindow::Parts::build() {
  window.set_default_size(760, 520);
  window.set_resizable(false);
  headerBar.set_title_widget(*Gtk::make_managed<Gtk::Label>(""));
  chrome = std::make_unique<WindowChromeView>(window, headerBar, theme);
  root.set_size_request(760, 520);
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
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    categoryButtons.push_back(
        std::make_unique<SettingsCategoryButton>(kCategories[i].icon, [this, i] { select(static_cast<int>(i)); }));
    inner->append(*categoryButtons.back());
  }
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
  for (Gtk::Box& section : sections) detail.append(section);
  scroller.set_child(detail);
}

void SettingsWindow::Parts::buildGeneral() {
  languageButton.add_css_class("settings-quiet");
  languageButton.set_has_frame(false);
  languageButton.set_always_show_arrow(false);
  languageName.set_xalign(0);
  languageName.set_hexpand(true);
  languageLabel.append(languageName);
  languageLabel.append(languageCaret);
  // 110 wide with the button's own padding.
  languageLabel.set_size_request(110 - 20, -1);
  languageButton.set_child(languageLabel);
  if (Gtk::Widget* inside = languageButton.get_first_child()) inside->add_css_class("settings-quiet");
  for (const AppLanguage language : allAppLanguages()) {
    auto* item = Gtk::make_managed<Gtk::Button>();
    item->set_has_frame(false);
    item->add_css_class("settings-menu-item");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* check = Gtk::make_managed<LumetIcon>("check", 14);
    row->append(*check);
    auto* name = Gtk::make_managed<Gtk::Label>(kLanguageNames[static_cast<std::size_t>(language)]);
    name->set_xalign(0);
    row->append(*name);
    item->set_child(*row);
    item->signal_clicked().connect([this, language] { chooseLanguage(language); });
    languageList.append(*item);
    languageChecks.push_back(check);
  }
  languagePopover.set_child(languageList);
  languagePopover.set_has_arrow(false);
  languageButton.set_popover(languagePopover);
  languageRow = std::make_unique<SettingsRow>(languageButton);
  appearance.signal_selected().connect([this](int index) { chooseAppearance(index); });
  appearanceRow = std::make_unique<SettingsRow>(appearance);
  styleSettingsButton(shortcutsButton, SettingsButtonStyle::quiet);
  shortcutsButton.signal_clicked().connect([this] { showShortcuts(); });
  shortcutsRow = std::make_unique<SettingsRow>(shortcutsButton);
  general.addRow(*languageRow);
  general.addRow(*appearanceRow);
  general.addRow(*shortcutsRow);
  sections[0].append(general);
}

void SettingsWindow::Parts::buildData() {
  // What stays on this computer, and the backup buttons.
  auto* intro = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  intro->set_margin_top(10);
  intro->set_margin_bottom(10);
  libraryDetail.set_wrap(true);
  intro->append(libraryTitle);
  intro->append(libraryDetail);
  library.addRow(*intro);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_margin_bottom(4);
  styleSettingsButton(importButton, SettingsButtonStyle::quiet);
  importButton.set_child(importLabel);
  importButton.signal_clicked().connect([this] { transfer.chooseImportFile(); });
  styleSettingsButton(exportButton, SettingsButtonStyle::quiet);
  exportButton.set_child(exportLabel);
  exportButton.signal_clicked().connect([this] { transfer.exportBackup(); });
  auto* gap = Gtk::make_managed<Gtk::Box>();
  gap->set_hexpand(true);
  gap->set_size_request(8, -1);
  openData.add_css_class("flat");
  openData.add_css_class("mark-all-read");
  openData.signal_clicked().connect([this] {
    services.revealDataDirectory(
        [title = openData.get_label()](const std::filesystem::path& folder) { showUnopenedFolder(title, folder); });
  });
  buttons->append(importButton);
  buttons->append(exportButton);
  buttons->append(*gap);
  buttons->append(openData);
  library.addRow(*buttons);
  sections[1].append(library);

  // The two caches.
  styleSettingsButton(clearImages, SettingsButtonStyle::quiet);
  clearImages.set_sensitive(false);
  clearImages.signal_clicked().connect([this] { refreshImageCacheSize(true); });
  styleSettingsButton(clearVideos, SettingsButtonStyle::quiet);
  clearVideos.signal_clicked().connect([this] { confirmClearVideoCache(); });
  imageRow = std::make_unique<SettingsRow>(clearImages);
  videoRow = std::make_unique<SettingsRow>(clearVideos);
  caches.addRow(*imageRow);
  caches.addRow(*videoRow);
  sections[1].append(caches);
  if (videoCache) connections.push_back(videoCache->changed.connect([this] { showVideoCache(); }));
}

void SettingsWindow::Parts::buildService() {
  statusDot.add_css_class("settings-status-dot");
  statusDot.set_size_request(7, 7);
  statusDot.set_valign(Gtk::Align::CENTER);
  status.set_valign(Gtk::Align::CENTER);
  status.append(statusDot);
  status.append(statusText);
  address.set_text("127.0.0.1:" + std::to_string(services.ports().pavona));
  address.set_selectable(true);
  stateRow = std::make_unique<SettingsRow>(status);
  addressRow = std::make_unique<SettingsRow>(address);
  service.addRow(*stateRow);
  service.addRow(*addressRow);
  sections[2].append(service);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  styleSettingsButton(restartButton, SettingsButtonStyle::primary);
  restartButton.signal_clicked().connect([this] {
    trace("settings restart");
    Settings::restartLocalServices(services);
  });
  styleSettingsButton(openLogs, SettingsButtonStyle::quiet);
  openLogs.signal_clicked().connect([this] {
    services.revealLogsDirectory(
        [title = openLogs.get_label()](const std::filesystem::path& folder) { showUnopenedFolder(title, folder); });
  });
  buttons->append(restartButton);
  buttons->append(openLogs);
  sections[2].append(*buttons);
}

void SettingsWindow::Parts::buildVersion() {
  const std::string& current = updater.configuration().currentVersion;
  versionValue.set_text("Nimbrel " + (current.empty() ? std::string("—") : current));
  versionValue.set_selectable(true);
  automaticSwitch.set_valign(Gtk::Align::CENTER);
  automaticSwitch.set_active(automaticShown());
  automaticSwitch.property_active().signal_changed().connect([this] {
    if (!updater.configuration().canCheck()) return;
    if (automaticSwitch.get_active() == updater.automaticallyChecksForUpdates()) return;
    updater.setAutomaticallyChecksForUpdates(automaticSwitch.get_active());
    showUpdater();
  });
  styleSettingsButton(checkButton, SettingsButtonStyle::quiet);
  checkButton.signal_clicked().connect([this] { updater.checkForUpdates(); });
  versionRow = std::make_unique<SettingsRow>(versionValue);
  automaticRow = std::make_unique<SettingsRow>(automaticSwitch);
  checkRow = std::make_unique<SettingsRow>(checkButton);
  version.addRow(*versionRow);
  version.addRow(*automaticRow);
  version.addRow(*checkRow);
  sections[3].append(version);
}

SettingsWindow::SettingsWindow(Shell::AppShell& shell, Theme& theme, Settings::VideoCacheSummary* videoCache)
    : parts_(std::make_unique<Parts>(shell, theme, videoCache)) {
  Parts& p = *parts_;
  LocalServiceManager& services = p.services;
  p.build();
  p.connections.push_back(p.updater.changed.connect([&p] { p.showUpdater(); }));
  p.connections.push_back(
      services.stateChanged.connect([&p](const LocalServiceManager::State&) { p.showServiceState(); }));
  p.connections.push_back(services.companionStopped.connect([&p] { p.showServiceState(); }));
  p.connections.push_back(shell.notices().appLanguageDidChange.observe([this] { refreshTexts(); }));
  p.select(0);
  p.showUpdater();
  refreshTexts();
  // The image cache's figure is read each time the window is shown.
  p.window.signal_map().connect([&p] {
    p.refreshImageCacheSize(false);
    p.reportSectionDrawn();
  });
}

SettingsWindow::~SettingsWindow() {
  Parts& p = *parts_;
  for (sigc::connection& c : p.connections) c.disconnect();
  KeyboardShortcutsSheet::dismiss(p.window);
  delete p.dialog;
  p.dialog = nullptr;
}

Gtk::Window& SettingsWindow::window() { return parts_->window; }

void SettingsWindow::refreshTexts() {
  Parts& p = *parts_;
  const AppLanguage current = currentAppLanguage();
  p.window.set_title(L10n::t("设置"));
  for (std::size_t i = 0; i < kCategories.size(); ++i) p.categoryButtons[i]->setTitle(L10n::t(kCategories[i].title));
  p.footerText.set_text(L10n::t("视频库保存在本地"));
  p.title.set_text(L10n::t(kCategories[static_cast<std::size_t>(p.category)].title));

  // General.
  p.languageName.set_text(kLanguageNames[static_cast<std::size_t>(current)]);
  for (std::size_t i = 0; i < p.languageChecks.size(); ++i)
    p.languageChecks[i]->set_opacity(i == static_cast<std::size_t>(current) ? 1 : 0);
  p.languageRow->setTitle(L10n::t("App 语言"));
  p.languageRow->setDetail(L10n::t("更改会立即应用到所有窗口。"));
  p.appearanceRow->setTitle(L10n::t("外观"));
  std::vector<std::string> titles;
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
  p.imageRow->setDetail(Settings::imageCacheDetail(p.imageCacheBytes));
  p.clearImages.set_label(L10n::t("清除"));
  p.videoRow->setTitle(L10n::t("视频缓存"));
  p.clearVideos.set_label(L10n::t("清除"));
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
  const bool feed = p.updater.configuration().canCheck();
  const std::string noFeed(UpdateTexts::text(UpdateTexts::Message::noFeed, current));
  p.automaticRow->setDetail(feed ? L10n::t("自动检查新版本，有新版本时会告诉你。") : noFeed);
  p.checkRow->setTitle(L10n::t("检查更新"));
  p.checkRow->setDetail(feed ? L10n::t("检查 GitHub 上发布的最新版本。") : noFeed);
  p.checkButton.set_label(L10n::t("检查更新"));
  p.trace(std::string("settings texts ") + std::string(rawValue(current)));
}

}  // namespace Nimbrel::Views
