#pragma once
#include "app/views/main_window_parts.hpp"

#include <gtkmm/box.h>

#include <memory>
#include <string>

namespace Nimbrel::Views {

class FolderPage : public Gtk::Box {
 public:
  explicit FolderPage(WindowContext& context);
  ~FolderPage() override;
  // Shows the folder with this id as the store holds it.
  void showFolder(const std::string& folderID);
  void refreshTexts();

 private:
  struct Content;
  std::unique_ptr<Content> content_;
};

}  // namespace Nimbrel::Views
