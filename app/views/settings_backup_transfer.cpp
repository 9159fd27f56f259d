/*
 * Runs the export and the import of the local library through native file choosers. An export
 * prepares its archive before a chooser opens, so a failure is told without asking for a file. An
 * import goes from the chooser to a coroutine that reads the file and, where needed, on to a
 * question. The answer passes only a mode, so what was read waits in data_ until then.
 */
#include "app/views/settings_backup_transfer.hpp"

#include "app/settings/data_settings.hpp"
#include "app/translations/l10n.hpp"

#include <gtkmm/dialog.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>

namespace Nimbrel::Views {

SettingsBackupTransfer::SettingsBackupTransfer(Gtk::Window& window, Settings::DataSettings& data, Ask ask, Tell tell)
    : window_(window), data_(data), ask_(std::move(ask)), show_(std::move(tell)) {}

Glib::RefPtr<Gtk::FileChooserNative> SettingsBackupTransfer::makePanel(Gtk::FileChooser::Action action,
                                                                       const std::string& message,
                                                                       const std::string& accept) {
  auto chooser = Gtk::FileChooserNative::create(message, window_, action, accept, L10n::t("取消"));
  auto json = Gtk::FileFilter::create();
  json->set_name("JSON");
  json->add_mime_type("application/json");
  json->add_pattern("*.json");
  chooser->add_filter(json);
  // Not modal, so the settings window still takes input while the chooser is open.
  chooser->set_modal(false);
  return chooser;
}

void SettingsBackupTransfer::exportBackup() {
  auto prepared = data_.prepareExport();
  if (auto* notice = std::get_if<Settings::TransferNotice>(&prepared)) return show_(*notice);
  // The response handler is copied into a signal slot; sharing the archive spares a copy of the
  // data and keeps it alive after this function returns.
  auto archive = std::make_shared<Library::LocalDataArchive>(std::get<Library::LocalDataArchive>(std::move(prepared)));
  // Kept in panel_ because a native chooser is no widget and its parent window does not own it;
  // without this reference it would go when the function returns.
  panel_ = makePanel(Gtk::FileChooser::Action::SAVE, L10n::t("导出频道订阅、收藏夹与最近观看"), L10n::t("导出备份"));
  panel_->set_current_name(Settings::backupFileName(std::chrono::system_clock::now()));
  panel_->set_create_folders(true);
  panel_->signal_response().connect([this, archive](int response) {
    Glib::RefPtr<Gio::File> file = panel_->get_file();
    panel_->hide();
    // A file without a local path, such as one on some remote locations, is treated like a
    // cancelled chooser.
    if (response != static_cast<int>(Gtk::ResponseType::ACCEPT) || !file || file->get_path().empty()) return;
    show_(data_.writeExport(*archive, file->get_path()));
  });
  panel_->show();
}

void SettingsBackupTransfer::chooseImportFile() {
  panel_ = makePanel(Gtk::FileChooser::Action::OPEN, L10n::t("选择 Nimbrel JSON 备份文件"), L10n::t("导入备份"));
  panel_->set_select_multiple(false);
  panel_->signal_response().connect([this](int response) {
    Glib::RefPtr<Gio::File> file = panel_->get_file();
    panel_->hide();
    if (response != static_cast<int>(Gtk::ResponseType::ACCEPT) || !file || file->get_path().empty()) return;
    tasks_.spawn([this, path = file->get_path()](std::shared_ptr<Platform::Cancellation>) { return readImport(path); });
  });
  panel_->show();
}

Platform::Task<void> SettingsBackupTransfer::readImport(std::string path) {
  const Settings::DataSettings::ImportStart start = co_await data_.readImport(path);
  // The two are independent: a notice may be told, the choice asked, both or neither.
  if (start.notice) show_(*start.notice);
  if (start.asksForChoice) askImportChoice();
}

void SettingsBackupTransfer::askImportChoice() {
  enum Choice { merge = 1, replace = 2, cancel = 3 };
  // GTK's built-in responses are negative (REJECT is -2), so they cannot clash with the codes 1
  // and 3 used beside it.
  ask_(
      L10n::t("本机已有数据"),
      L10n::t("合并会保留本机内容并去重；覆盖会用备份内容替换本机收藏夹、订阅和最近观看。导入前都会自动备份现有数据。"),
      {{L10n::t("取消"), cancel},
       {L10n::t("覆盖本机数据"), static_cast<int>(Gtk::ResponseType::REJECT)},
       {L10n::t("合并数据"), merge}},
      [this](int response) {
        // Any response other than merging or replacing drops the pending import and leaves no
        // notice to show.
        std::optional<Settings::TransferNotice> notice;
        if (response == merge)
          notice = data_.performImport(Settings::LocalDataImportMode::merge);
        else if (response == static_cast<int>(Gtk::ResponseType::REJECT))
          notice = data_.performImport(Settings::LocalDataImportMode::replace);
        else
          data_.cancelImport();
        if (notice) show_(*notice);
      });
}

}  // namespace Nimbrel::Views
