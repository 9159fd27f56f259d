#include "app/views/settings_window.hpp"

#include "app/services/app_language.hpp"
#include "app/services/app_updater.hpp"
#include "app/services/l10n.hpp"
#include "app/services/notice_center.hpp"
#include "app/settings/app_appearance.hpp"
#include "app/views/lumet_widgets.hpp"
#include "app/views/theme.hpp"
#include "app/views/window_chrome_view.hpp"

#include <gtkmm/headerbar.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <array>

namespace Nimbrel::Views {

namespace {

struct Category {
  const char* title;
  const char* icon;
};

constexpr std::array<Category, 4> kCategories{{
    {"通用", "gear-six"},
    {"数据与缓存", "hard-drive"},
    {"本地服务", "desktop"},
    {"版本", "arrow-clockwise"},
}};

// The languages' own names, shown untranslated.
constexpr std::array<const char*, 8> kLanguageNames{
    "简体中文", "繁體中文", "English", "日本語", "한국어", "Deutsch", "Español", "ไทย"};

Gtk::Label& valueLabel() {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class("lumet-subtle");
  label->set_selectable(true);
  return *label;
}

}  // namespace

struct SettingsWindow::Parts {
  explicit Parts(LocalServiceManager& s) : services(s) {}

  LocalServiceManager& services;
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
  std::array<Gtk::Box, 4> sections{Gtk::Box(Gtk::Orientation::VERTICAL, 0), Gtk::Box(Gtk::Orientation::VERTICAL, 0),
                                   Gtk::Box(Gtk::Orientation::VERTICAL, 0), Gtk::Box(Gtk::Orientation::VERTICAL, 0)};
  int category = 0;

  // General.
  SettingsGroup general;
  Gtk::MenuButton languageButton;
  Gtk::Box languageLabel{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label languageName;
  LumetIcon languageCaret{"caret-down", 12};
  Gtk::Popover languagePopover;
  Gtk::Box languageList{Gtk::Orientation::VERTICAL, 2};
  std::vector<Gtk::Button*> languageItems;
  std::unique_ptr<SettingsRow> languageRow;
  SettingsSegmentedControl appearance{[this](int index) { chooseAppearance(index); }};
  std::unique_ptr<SettingsRow> appearanceRow;

  // Data.
  SettingsGroup data;
  Gtk::Button openData;
  std::unique_ptr<SettingsRow> dataRow;

  // Service.
  SettingsGroup service;
  Gtk::Label& serviceState = valueLabel();
  Gtk::Label& serviceAddress = valueLabel();
  Gtk::Button openLogs;
  std::unique_ptr<SettingsRow> stateRow, addressRow, logsRow;

  // Version.
  SettingsGroup version;
  Gtk::Label& versionValue = valueLabel();
  Gtk::Button checkButton;
  Gtk::Switch automaticSwitch;
  std::unique_ptr<SettingsRow> versionRow, checkRow, automaticRow;
  std::vector<sigc::connection> connections;

  void select(int index) {
    category = index;
    for (std::size_t i = 0; i < categoryButtons.size(); ++i) {
      categoryButtons[i]->setSelected(static_cast<int>(i) == index);
      sections[i].set_visible(static_cast<int>(i) == index);
    }
    title.set_text(L10n::t(kCategories[static_cast<std::size_t>(index)].title));
  }

  void chooseLanguage(AppLanguage language) {
    languagePopover.popdown();
    if (currentAppLanguage() == language) return;
    Platform::UserDefaults::standard().set(kAppLanguageKey, rawValue(language));
    NoticeCenter::defaultCenter().post(Notices::appLanguageDidChange);
  }

  void chooseAppearance(int index) {
    const AppAppearance chosen = allAppAppearances()[static_cast<std::size_t>(index)];
    if (currentAppAppearance() == chosen) return;
    Platform::UserDefaults::standard().set(kAppAppearanceKey, rawValue(chosen));
    Theme::shared().applyStoredAppearance();
    appearance.setSelected(index);
    NoticeCenter::defaultCenter().post(Notices::appAppearanceDidChange);
  }

  void showServiceState() {
    using Case = LocalServiceManager::State::Case;
    const LocalServiceManager::State& state = services.state();
    switch (state.stateCase()) {
      case Case::ready:
        serviceState.set_text(L10n::t("运行中"));
        break;
      case Case::idle:
        serviceState.set_text(L10n::t("未启动"));
        break;
      case Case::starting:
        serviceState.set_text(L10n::t("启动中"));
        break;
      case Case::failed:
        serviceState.set_text(L10n::t("启动失败"));
        break;
    }
  }

  void showUpdater() {
    AppUpdater& updater = AppUpdater::shared();
    checkButton.set_sensitive(updater.canCheckForUpdates());
    automaticSwitch.set_active(updater.automaticallyChecksForUpdates());
  }
};

SettingsWindow::SettingsWindow(LocalServiceManager& services)
    : parts_(std::make_unique<Parts>(services)) {
  Parts& p = *parts_;
  p.window.set_default_size(760, 560);
  p.window.set_resizable(false);
  p.headerBar.set_title_widget(*Gtk::make_managed<Gtk::Label>(""));
  p.chrome = std::make_unique<WindowChromeView>(p.window, p.headerBar);
  p.root.set_size_request(760, 560);

  // The sidebar.
  p.sidebar.add_css_class("lumet-sidebar");
  p.sidebar.set_size_request(196, -1);
  p.sidebar.set_margin_start(0);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  inner->set_margin_start(12);
  inner->set_margin_end(12);
  inner->set_margin_top(16);
  inner->set_margin_bottom(14);
  inner->set_vexpand(true);
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    p.categoryButtons.push_back(std::make_unique<SettingsCategoryButton>(
        kCategories[i].icon, [&p, i] { p.select(static_cast<int>(i)); }));
    inner->append(*p.categoryButtons.back());
  }
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_vexpand(true);
  inner->append(*spacer);
  p.footer.add_css_class("lumet-subtle");
  p.footer.set_margin_start(10);
  p.footer.set_margin_end(10);
  p.footer.set_margin_bottom(4);
  p.footerText.add_css_class("lumet-caption");
  p.footer.append(p.footerIcon);
  p.footer.append(p.footerText);
  inner->append(p.footer);
  p.sidebar.append(*inner);

  // The detail pane, its scroll bars hidden.
  p.scroller.add_css_class("lumet-canvas");
  p.scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
  p.scroller.set_hexpand(true);
  p.detail.add_css_class("lumet-canvas");
  p.detail.set_margin_start(32);
  p.detail.set_margin_end(32);
  p.detail.set_margin_top(26);
  p.detail.set_margin_bottom(32);
  p.title.add_css_class("lumet-title");
  p.title.set_xalign(0);
  p.detail.append(p.title);
  for (Gtk::Box& section : p.sections) p.detail.append(section);
  p.scroller.set_child(p.detail);

  // General: the interface language and the appearance.
  p.languageButton.add_css_class("settings-quiet");
  p.languageButton.set_has_frame(false);
  p.languageName.set_xalign(0);
  p.languageName.set_hexpand(true);
  p.languageLabel.append(p.languageName);
  p.languageLabel.append(p.languageCaret);
  p.languageLabel.set_size_request(110 - 20, -1);
  p.languageButton.set_child(p.languageLabel);
  for (const AppLanguage language : allAppLanguages()) {
    auto* item = Gtk::make_managed<Gtk::Button>();
    item->set_has_frame(false);
    item->signal_clicked().connect([&p, language] { p.chooseLanguage(language); });
    p.languageList.append(*item);
    p.languageItems.push_back(item);
  }
  p.languagePopover.set_child(p.languageList);
  p.languageButton.set_popover(p.languagePopover);
  p.languageRow = std::make_unique<SettingsRow>(p.languageButton);
  p.appearanceRow = std::make_unique<SettingsRow>(p.appearance);
  p.general.addRow(*p.languageRow);
  p.general.addRow(*p.appearanceRow);
  p.sections[0].append(p.general);

  // Data.
  styleSettingsButton(p.openData, SettingsButtonStyle::quiet);
  p.openData.signal_clicked().connect([&services] { services.revealDataDirectory(); });
  p.dataRow = std::make_unique<SettingsRow>(p.openData);
  p.data.addRow(*p.dataRow);
  p.sections[1].append(p.data);

  // Service.
  p.serviceAddress.set_text(LocalServiceManager::pavonaURL);
  styleSettingsButton(p.openLogs, SettingsButtonStyle::quiet);
  p.openLogs.signal_clicked().connect([&services] { services.revealLogsDirectory(); });
  p.stateRow = std::make_unique<SettingsRow>(p.serviceState);
  p.addressRow = std::make_unique<SettingsRow>(p.serviceAddress);
  p.logsRow = std::make_unique<SettingsRow>(p.openLogs);
  p.service.addRow(*p.stateRow);
  p.service.addRow(*p.addressRow);
  p.service.addRow(*p.logsRow);
  p.sections[2].append(p.service);

  // Version and updates.
  AppUpdater& updater = AppUpdater::shared();
  p.versionValue.set_text(updater.configuration().currentVersion);
  styleSettingsButton(p.checkButton, SettingsButtonStyle::quiet);
  p.checkButton.signal_clicked().connect([] { AppUpdater::shared().checkForUpdates(); });
  p.automaticSwitch.property_active().signal_changed().connect([&p] {
    AppUpdater::shared().setAutomaticallyChecksForUpdates(p.automaticSwitch.get_active());
    p.automaticSwitch.set_active(AppUpdater::shared().automaticallyChecksForUpdates());
  });
  p.versionRow = std::make_unique<SettingsRow>(p.versionValue);
  p.checkRow = std::make_unique<SettingsRow>(p.checkButton);
  p.automaticRow = std::make_unique<SettingsRow>(p.automaticSwitch);
  p.version.addRow(*p.versionRow);
  p.version.addRow(*p.checkRow);
  p.version.addRow(*p.automaticRow);
  p.sections[3].append(p.version);

  p.root.append(p.sidebar);
  p.root.append(p.scroller);
  p.window.set_child(p.root);

  p.connections.push_back(updater.changed.connect([&p] { p.showUpdater(); }));
  p.connections.push_back(services.stateChanged.connect([&p](const LocalServiceManager::State&) { p.showServiceState(); }));
  p.connections.push_back(NoticeCenter::defaultCenter().observe(Notices::appLanguageDidChange, [this] { refreshTexts(); }));
  p.select(0);
  p.showUpdater();
  refreshTexts();
}

SettingsWindow::~SettingsWindow() {
  for (sigc::connection& c : parts_->connections) c.disconnect();
}

Gtk::Window& SettingsWindow::window() { return parts_->window; }

void SettingsWindow::refreshTexts() {
  Parts& p = *parts_;
  p.window.set_title(L10n::t("设置"));
  for (std::size_t i = 0; i < kCategories.size(); ++i) p.categoryButtons[i]->setTitle(L10n::t(kCategories[i].title));
  p.footerText.set_text(L10n::t("视频库保存在本地"));
  p.select(p.category);

  const AppLanguage current = currentAppLanguage();
  p.languageName.set_text(kLanguageNames[static_cast<std::size_t>(current)]);
  for (std::size_t i = 0; i < p.languageItems.size(); ++i)
    p.languageItems[i]->set_label(std::string(i == static_cast<std::size_t>(current) ? "✓ " : "    ") + kLanguageNames[i]);
  p.languageRow->setTitle(L10n::t("App 语言"));
  p.languageRow->setDetail(L10n::t("更改会立即应用到所有窗口。"));
  p.appearanceRow->setTitle(L10n::t("外观"));
  std::vector<std::string> titles;
  for (const AppAppearance a : allAppAppearances()) titles.push_back(L10n::t(title(a)));
  p.appearance.setTitles(titles);
  p.appearance.setSelected(static_cast<int>(currentAppAppearance()));

  p.data.setTitle(L10n::t("本地数据"));
  p.data.setFooter(L10n::t("视频缓存不会包含在备份文件中。"));
  p.dataRow->setTitle(L10n::t("数据保存在本地"));
  p.openData.set_label(L10n::t("打开数据目录"));

  p.stateRow->setTitle(L10n::t("运行状态"));
  p.addressRow->setTitle(L10n::t("服务地址"));
  p.logsRow->setTitle(L10n::t("日志"));
  p.openLogs.set_label(L10n::t("打开日志目录"));
  p.showServiceState();

  p.versionRow->setTitle(L10n::t("当前版本"));
  p.checkRow->setTitle(L10n::t("检查更新"));
  p.checkButton.set_label(L10n::t("检查更新"));
  p.automaticRow->setTitle(L10n::t("自动更新"));
  p.automaticRow->setDetail(L10n::t("自动检查新版本；安装前会先询问你。"));
}

}  // namespace Nimbrel::Views
