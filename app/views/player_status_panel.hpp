#pragma once
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <optional>
#include <string>

namespace Nimbrel::Views {

// The black panel over the player: a spinner and a message while it loads, or the failure
// with a retry button.
class PlayerStatusPanel : public Gtk::Box {
 public:
  explicit PlayerStatusPanel(std::function<void()> retry);
  void show(bool loading, const std::string& loadingMessage, const std::optional<std::string>& error,
            const std::string& retryTitle);
  const Gtk::Label& message() const { return message_; }

 private:
  Gtk::Box loadingBox_{Gtk::Orientation::VERTICAL, 10};
  Gtk::Spinner spinner_;
  Gtk::Label message_;
  Gtk::Box errorBox_{Gtk::Orientation::VERTICAL, 16};
  Gtk::Label error_;
  Gtk::Button retry_;
};

}  // namespace Nimbrel::Views
