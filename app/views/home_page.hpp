#pragma once
#include "app/views/main_window_parts.hpp"

#include <gtkmm/scrolledwindow.h>

#include <memory>

namespace Nimbrel::Views {

class HomePage : public Gtk::ScrolledWindow {
 public:
  explicit HomePage(WindowContext& context);
  ~HomePage() override;
  void refreshTexts();

 protected:
  // The subscribed channels are laid out for the page's width.
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct Content;
  std::unique_ptr<Content> content_;
};

}  // namespace Nimbrel::Views
