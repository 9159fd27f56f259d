/*
 * Holds the state of the settings window in one struct: its widgets, its stores and the handlers
 * behind its controls. A choice goes from a handler to the shell or a cache, and the refresh
 * methods (setImageCacheBytes, showVideoCache, showServiceState, showUpdater) write the current
 * state back into the rows and buttons. Questions and notices go through ask, which keeps one
 * dialog at a time. The rows held by unique_ptr start out empty and are used without a null check,
 * so they must exist before a refresh method runs.
 */
#pragma once
// The settings window's parts, for its source files only: settings_window.cpp (the window, its
// category list and its texts) and settings_window_sections.cpp (the controls of the four
// categories).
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

// A category of the list: its raw value, its title (translated when shown) and its icon.
struct SettingsCategoryEntry {
  const char* rawValue;
  const char* title;
  const char* icon;
};

// The position in this table is the category's index in select(), in categoryButtons and in
// sections, so index 1 means "data" in each of them. A category added or moved here needs the same
// change in the sections array, whose size is fixed separately.
inline constexpr std::array<SettingsCategoryEntry, 4> kSettingsCategories{{
    {"general", "通用", "gear-six"},
    {"data", "数据与缓存", "hard-drive"},
    {"service", "本地服务", "desktop"},
    {"version", "版本", "arrow-clockwise"},
}};

// The languages' own names, shown untranslated.
inline constexpr std::array<const char*, 8> kSettingsLanguageNames{"简体中文", "繁體中文", "English", "日本語",
                                                                   "한국어",   "Deutsch",  "Español", "ไทย"};

// A left-aligned label with the style class `cssClass`, owned by its parent.
inline Gtk::Label& settingsLabel(const char* cssClass) {
  // A managed widget is deleted by the container it is added to, so the returned reference is good
  // only as long as that container keeps the label.
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class(cssClass);
  label->set_xalign(0);
  return *label;
}

// Members are built in the order they are declared and destroyed in reverse, so moving one can
// break another. The stores need `services` for their paths, `data` takes the three stores, and
// `transfer` takes `window` and `data`.
struct SettingsWindow::Parts {
  // `v` may be null, which the video cache methods treat as an empty cache. The shell, the theme
  // and the objects reached through the shell are held by reference, and the trace function
  // captures the shell the same way, so they must all outlive this struct.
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
  // The last size read, 0 until the first reading arrives. It is signed here although the store
  // reports an unsigned count.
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
  // One box per category, in the order of kSettingsCategories; select() shows one and hides the
  // others. Only the spacing between the children differs.
  std::array<Gtk::Box, 4> sections{Gtk::Box(Gtk::Orientation::VERTICAL, 16), Gtk::Box(Gtk::Orientation::VERTICAL, 24),
                                   Gtk::Box(Gtk::Orientation::VERTICAL, 16), Gtk::Box(Gtk::Orientation::VERTICAL, 0)};
  // Index into kSettingsCategories, written by select() and read again by reportSectionDrawn().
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
  // The label references in this struct point to managed widgets, which belong to their
  // containers, unlike the widgets held here by value.
  Gtk::Label& libraryTitle = settingsLabel("settings-intro-title");
  Gtk::Label& libraryDetail = settingsLabel("settings-intro-detail");
  Gtk::Button importButton, exportButton, openData;
  LumetLabel importLabel{"", "download-simple"};
  LumetLabel exportLabel{"", "floppy-disk"};
  SettingsGroup caches;
  Gtk::Button clearImages, clearVideos;
  // refreshImageCacheSize() and showVideoCache() write into these two rows, so both rows must be
  // made before either is called.
  std::unique_ptr<SettingsRow> imageRow, videoRow;
  // The transfer has no dialogs of its own here: its questions go to ask() and its results to
  // show(), so they share the single `dialog` pointer. Both callbacks hold `this`.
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
  Gtk::Label& statusText = settingsLabel("settings-status-text");
  Gtk::Label& address = settingsLabel("settings-mono");
  std::unique_ptr<SettingsRow> stateRow, addressRow;
  Gtk::Button restartButton, openLogs;

  // Version.
  SettingsGroup version;
  Gtk::Label& versionValue = settingsLabel("settings-value");
  Gtk::Switch automaticSwitch;
  Gtk::Button checkButton;
  std::unique_ptr<SettingsRow> versionRow, automaticRow, checkRow;

  // The dialog now open, or null. It is owned through this raw pointer until it is answered; then
  // the response handler takes over its deletion.
  Gtk::MessageDialog* dialog = nullptr;
  std::vector<sigc::connection> connections;
  sigc::connection sectionDrawn;
  // Declared last: destroyed first, so no task outlives the fields it uses.
  Platform::TaskGroup tasks;

  // `index` must be from 0 to 3, as the title lookup does not check it. `category` is stored first
  // because reportSectionDrawn() reads it at the end. Selecting the category already shown is
  // allowed and scrolls it back to the top.
  void select(int index) {
    category = index;
    for (std::size_t i = 0; i < categoryButtons.size(); ++i) {
      categoryButtons[i]->setSelected(static_cast<int>(i) == index);
      sections[i].set_visible(static_cast<int>(i) == index);
    }
    title.set_text(L10n::t(kSettingsCategories[static_cast<std::size_t>(index)].title));
    // The scroller is kept from one category to the next, so without this the old scroll position
    // would carry over.
    scroller.get_vadjustment()->set_value(0);
    trace("settings category " + std::string(kSettingsCategories[static_cast<std::size_t>(index)].rawValue));
    reportSectionDrawn();
  }

  // Drawn (after GTK's handler), the section takes presses: window tests wait for the line.
  // The frame is asked for, as a section shown already asks for none. A window not shown yet
  // has no frame to wait for: it reports its first section once it is mapped.
  void reportSectionDrawn() {
    // The name is copied now, so the traced line still names this category if another one is
    // picked before the frame is drawn.
    const std::string raw = kSettingsCategories[static_cast<std::size_t>(category)].rawValue;
    afterNextFrame(
        window, sectionDrawn, [this, raw] { trace("settings section drawn " + raw); }, true);
  }

  void chooseLanguage(AppLanguage language) {
    languagePopover.popdown();
    shell.setLanguage(language);
  }

  // `index` is used unchecked as a position in allAppAppearances(), so the segments of the control
  // have to follow that order.
  void chooseAppearance(int index) {
    const AppAppearance chosen = allAppAppearances()[static_cast<std::size_t>(index)];
    appearance.setSelected(index);
    shell.setAppearance(chosen);
  }

  void showShortcuts() { KeyboardShortcutsSheet::present(window, trace); }

  // A dialog over the window: `buttons` are (text, response) pairs; `answer` gets the response.
  void ask(const std::string& heading, const std::string& message,
           const std::vector<std::pair<std::string, int>>& buttons, std::function<void(int)> answer) {
    // A dialog still open is replaced, and its `answer` is dropped without being called. Deleting
    // null does nothing, so the first call needs no test.
    delete dialog;
    dialog = new Gtk::MessageDialog(window, heading, false, Gtk::MessageType::OTHER, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(message);
    dialog->set_title(heading);
    for (const auto& [text, response] : buttons) {
      Gtk::Button* button = dialog->add_button(text, response);
      // The response code also decides the look: a button that answers REJECT is drawn as
      // destructive. Callers use that code for the action that deletes something.
      if (response == static_cast<int>(Gtk::ResponseType::REJECT)) button->add_css_class("destructive-action");
    }
    // The pointer is cleared before `answer` runs, because an answer may open the next dialog:
    // confirmClearVideoCache() does so to show its result. If the pointer were still set, ask()
    // would delete the dialog whose signal is being handled.
    dialog->signal_response().connect([this, answer = std::move(answer)](int response) {
      Gtk::MessageDialog* shown = dialog;
      dialog = nullptr;
      shown->set_visible(false);
      // The deletion waits for the main loop to be idle, since the dialog is still emitting its
      // response and also owns this handler with the captured `answer`.
      Glib::signal_idle().connect_once([shown] { delete shown; });
      if (answer) answer(response);
    });
    trace("settings alert " + heading);
    dialog->present();
  }

  void show(const Settings::TransferNotice& notice) {
    // The empty function means that nothing follows the OK button; the response handler tests for
    // it before calling.
    ask(notice.title, notice.message, {{L10n::t("好"), static_cast<int>(Gtk::ResponseType::OK)}}, {});
  }

  // Data: the caches.
  void setImageCacheBytes(std::uint64_t bytes) {
    imageCacheBytes = static_cast<std::int64_t>(bytes);
    imageRow->setDetail(Settings::imageCacheDetail(imageCacheBytes));
    // With 0 bytes there is nothing to clear, so the button is greyed out, which also happens
    // right after a clear that leaves the cache empty.
    clearImages.set_sensitive(imageCacheBytes > 0);
    trace("settings image-cache " + std::to_string(imageCacheBytes));
  }

  // Reads the image cache's disk usage, after emptying the cache when `clear`.
  void refreshImageCacheSize(bool clear) {
    // The coroutine is a member function taking `clear` by value, so its frame keeps its own copy
    // and does not depend on this lambda's captures. The group owns the task, which ties it to the
    // life of the fields it touches.
    tasks.spawn([this, clear](std::shared_ptr<Platform::Cancellation>) { return readImageCache(clear); });
  }

  Platform::Task<void> readImageCache(bool clear) {
    Pages::ImageCacheStore& store = shell.images();
    // Both calls yield a byte count, so one path updates the row whether the cache was emptied or
    // only measured. The code after the wait uses the row, which must still exist by then.
    const std::uint64_t bytes = clear ? co_await store.removeAll() : co_await store.diskUsageBytes();
    setImageCacheBytes(bytes);
  }

  void showVideoCache() {
    // Without a cache the row shows 0 entries and 0 bytes, and the button is insensitive.
    const std::size_t count = videoCache ? videoCache->entryCount() : 0;
    videoRow->setDetail(Settings::videoCacheDetail(count, videoCache ? videoCache->totalByteCount() : 0));
    clearVideos.set_sensitive(videoCache && Settings::canClearVideoCache(*videoCache));
  }

  void confirmClearVideoCache() {
    if (!videoCache) return;
    // GTK's own response codes are negative, so 1 cannot be mistaken for one of them. Closing the
    // dialog in some other way gives a code other than REJECT too, and nothing is cleared.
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
    // Starting from the idle word and from a dot without either class lets this run on each state
    // change: a dot that was "failed" does not keep that class once the service is ready.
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
    // Only the starting and failed states carry a text for the row; for the others an earlier
    // message is wiped.
    stateRow->setDetail(withMessage ? L10n::t(state.text()) : "");
    // The other services run on without the companion; the restart below brings it back.
    if (state.stateCase() == Case::ready && services.companionHasStopped()) {
      // This comes after the switch and the detail above because it overrides both. The status
      // text keeps the running word while the dot turns to "failed" and the row names the stopped
      // companion.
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
    // The switch is set only when it differs, so a refresh that changes nothing leaves it alone.
    // With no feed and the stored preference on, it goes off and the line reads "settings
    // automatic updates off insensitive".
    if (automaticSwitch.get_active() != automaticShown()) automaticSwitch.set_active(automaticShown());
    trace(std::string("settings automatic updates ") + (automaticSwitch.get_active() ? "on" : "off") +
          (automaticSwitch.get_sensitive() ? "" : " insensitive"));
  }

  // This is the value to display, not the stored one: it is false whenever the configuration
  // cannot check, even if the preference is on.
  bool automaticShown() const { return updater.configuration().canCheck() && updater.automaticallyChecksForUpdates(); }

  void build();
  void buildSidebar();
  void buildDetailPane();
  void buildGeneral();
  void buildData();
  void buildService();
  void buildVersion();
};

}  // namespace Nimbrel::Views
