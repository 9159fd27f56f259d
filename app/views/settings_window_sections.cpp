/*
 * Fills the window's four sections: general in 0, data in 1, local service in 2 and version in 3.
 * Each method styles its controls, connects them to their actions and wraps them in rows. The rows
 * are kept as members because most of their words come later, from refreshTexts(). Only texts that
 * need no translation, such as language names, the address and the version, are set here.
 */
#include "app/views/settings_window_state.hpp"

namespace Nimbrel::Views {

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
  // GTK's menu button draws itself through an inner toggle button, its first child, so the style
  // class has to be on that one as well.
  if (Gtk::Widget* inside = languageButton.get_first_child()) inside->add_css_class("settings-quiet");
  for (const AppLanguage language : allAppLanguages()) {
    auto* item = Gtk::make_managed<Gtk::Button>();
    item->set_has_frame(false);
    item->add_css_class("settings-menu-item");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* check = Gtk::make_managed<LumetIcon>("check", 14);
    row->append(*check);
    auto* name = Gtk::make_managed<Gtk::Label>(kSettingsLanguageNames[static_cast<std::size_t>(language)]);
    name->set_xalign(0);
    row->append(*name);
    item->set_child(*row);
    // The language is captured by value, so each item keeps its own after the loop moves on.
    item->signal_clicked().connect([this, language] { chooseLanguage(language); });
    languageList.append(*item);
    languageChecks.push_back(check);
  }
  languagePopover.set_child(languageList);
  languagePopover.set_has_arrow(false);
  languageButton.set_popover(languagePopover);
  // SettingsRow takes its control in the constructor, so the rows are held by pointer and made
  // only here, once the control is set up.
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
  // The expanding gap pushes the data folder button to the far end; its minimum of 8 keeps the two
  // sides apart when the words leave no spare width.
  auto* gap = Gtk::make_managed<Gtk::Box>();
  gap->set_hexpand(true);
  gap->set_size_request(8, -1);
  openData.add_css_class("flat");
  openData.add_css_class("mark-all-read");
  // Its label (made here, given its text with the others') wraps where a language's words are
  // too long for the window beside the backup buttons.
  openData.set_label("");
  // Later set_label() calls reuse this label and change only its text, so the wrapping set once
  // lasts through a change of language.
  if (auto* words = dynamic_cast<Gtk::Label*>(openData.get_child())) {
    words->set_wrap(true);
    words->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    words->set_justify(Gtk::Justification::CENTER);
  }
  for (Gtk::Button* button : {&importButton, &exportButton, &openData}) button->set_valign(Gtk::Align::CENTER);
  // The title is read at the click, not when the window is built, so it is in the language then in
  // use. The callback holds its own copy, as it may run after this handler has returned.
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
  // No size is known yet, since it is first read when the window is shown, so clearing starts out
  // disabled.
  clearImages.set_sensitive(false);
  // The same method serves both uses: true here for the clear button, false when the window is
  // shown.
  clearImages.signal_clicked().connect([this] { refreshImageCacheSize(true); });
  styleSettingsButton(clearVideos, SettingsButtonStyle::quiet);
  clearVideos.signal_clicked().connect([this] { confirmClearVideoCache(); });
  imageRow = std::make_unique<SettingsRow>(clearImages);
  videoRow = std::make_unique<SettingsRow>(clearVideos);
  caches.addRow(*imageRow);
  caches.addRow(*videoRow);
  sections[1].append(caches);
  // The cache is optional. Its connection joins the shared list, so the destructor cuts it with
  // the others.
  if (videoCache) connections.push_back(videoCache->changed.connect([this] { showVideoCache(); }));
}

void SettingsWindow::Parts::buildService() {
  statusDot.add_css_class("settings-status-dot");
  statusDot.set_size_request(7, 7);
  // Centring stops the row from stretching the dot to its full height, which would spoil the 7 by
  // 7 shape.
  statusDot.set_valign(Gtk::Align::CENTER);
  status.set_valign(Gtk::Align::CENTER);
  status.append(statusDot);
  status.append(statusText);
  // The port is read once, while the window is built; refreshTexts() changes the row's title but
  // not this value.
  address.set_text("127.0.0.1:" + std::to_string(services.ports().pavona));
  // Selectable, so that the address can be copied.
  address.set_selectable(true);
  stateRow = std::make_unique<SettingsRow>(status);
  addressRow = std::make_unique<SettingsRow>(address);
  service.addRow(*stateRow);
  service.addRow(*addressRow);
  sections[2].append(service);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  styleSettingsButton(restartButton, SettingsButtonStyle::primary);
  // The trace comes before the restart, so the step is recorded ahead of whatever the restart sets
  // off.
  restartButton.signal_clicked().connect([this] {
    trace("settings restart");
    Settings::restartLocalServices(services);
  });
  styleSettingsButton(openLogs, SettingsButtonStyle::quiet);
  openLogs.signal_clicked().connect([this] {
    // As with the data folder, the button's label at the moment of the click becomes the message's
    // title.
    services.revealLogsDirectory(
        [title = openLogs.get_label()](const std::filesystem::path& folder) { showUnopenedFolder(title, folder); });
  });
  buttons->append(restartButton);
  buttons->append(openLogs);
  sections[2].append(*buttons);
}

void SettingsWindow::Parts::buildVersion() {
  const std::string& current = updater.configuration().currentVersion;
  // An unknown version, held as an empty string, shows as a dash so that the name does not stand
  // alone.
  versionValue.set_text("Nimbrel " + (current.empty() ? std::string("—") : current));
  versionValue.set_selectable(true);
  automaticSwitch.set_valign(Gtk::Align::CENTER);
  // Set before the handler below is connected; otherwise showing the stored value would count as a
  // change and run it.
  automaticSwitch.set_active(automaticShown());
  automaticSwitch.property_active().signal_changed().connect([this] {
    // Without a source of updates, moving the switch stores nothing.
    if (!updater.configuration().canCheck()) return;
    // The handler hears changes made by code as well as by the user. A switch that already agrees
    // with the updater has nothing to store, which also ends the round if showUpdater() moves the
    // switch.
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

}  // namespace Nimbrel::Views
