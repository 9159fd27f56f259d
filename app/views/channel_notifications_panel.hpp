/*
 * Declares the notifications popover, whose widgets and state stay behind a pointer to a type
 * defined in the source file.
 */
#pragma once
#include "app/library/channel_notifications.hpp"
#include "app/views/main_window_parts.hpp"

#include <gtkmm/popover.h>

#include <functional>
#include <memory>

namespace Nimbrel::Views {

class ChannelNotificationsPanel : public Gtk::Popover {
 public:
  ChannelNotificationsPanel(WindowContext& context,
                            std::function<void(const Library::ChannelUpdateNotification&)> open);
  // Defined where Content is complete, as unique_ptr needs.
  ~ChannelNotificationsPanel() override;
  void refreshTexts();

 private:
  struct Content;
  std::unique_ptr<Content> content_;
};

}  // namespace Nimbrel::Views
