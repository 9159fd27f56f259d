#pragma once
// The settings window's backup of the local library: the export to a JSON file the user names,
// and the import of one the user picks, with the choice between merging and replacing when
// this computer already has data. Each outcome is told as a notice.
#include "app/platform/main_loop_task.hpp"

#include <giomm/file.h>
#include <gtkmm/filechoosernative.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Gtk {
class Window;
}

namespace Nimbrel::Settings {
class DataSettings;
struct TransferNotice;
}  // namespace Nimbrel::Settings

namespace Nimbrel::Views {

class SettingsBackupTransfer {
 public:
  // A dialog over the window: `buttons` are (text, response) pairs; `answer` gets the response.
  using Ask =
      std::function<void(const std::string& heading, const std::string& message,
                         const std::vector<std::pair<std::string, int>>& buttons, std::function<void(int)> answer)>;
  using Tell = std::function<void(const Settings::TransferNotice&)>;

  SettingsBackupTransfer(Gtk::Window& window, Settings::DataSettings& data, Ask ask, Tell tell);

  void exportBackup();
  void chooseImportFile();

 private:
  Glib::RefPtr<Gtk::FileChooserNative> makePanel(Gtk::FileChooser::Action action, const std::string& message,
                                                 const std::string& accept);
  // Reads the chosen file off the main loop, then tells what it holds or asks how to import it.
  Platform::Task<void> readImport(std::string path);
  void askImportChoice();

  Gtk::Window& window_;
  Settings::DataSettings& data_;
  Ask ask_;
  Tell show_;
  Glib::RefPtr<Gtk::FileChooserNative> panel_;
  Platform::TaskGroup tasks_;  // last: its reads end before the members they use
};

}  // namespace Nimbrel::Views
