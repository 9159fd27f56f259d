/*
 * Holds two centred boxes, one for loading and one for a failure, and switches their visibility.
 * Each show() call sets the whole state anew, so callers need not clear the previous one.
 */
#include "app/views/player_status_panel.hpp"

#include "app/translations/l10n.hpp"

namespace Nimbrel::Views {

PlayerStatusPanel::PlayerStatusPanel(std::function<void()> retry) : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
  add_css_class("detail-status");
  for (Gtk::Box* box : {&loadingBox_, &errorBox_}) {
    box->set_valign(Gtk::Align::CENTER);
    box->set_halign(Gtk::Align::CENTER);
    box->set_vexpand(true);
    append(*box);
  }
  spinner_.set_size_request(24, 24);
  loadingBox_.append(spinner_);
  for (Gtk::Label* l : {&message_, &error_}) {
    l->set_wrap(true);
    l->set_justify(Gtk::Justification::CENTER);
    l->set_margin_start(24);
    l->set_margin_end(24);
  }
  loadingBox_.append(message_);
  errorBox_.append(error_);
  retry_.add_css_class("detail-status-button");
  retry_.set_halign(Gtk::Align::CENTER);
  retry_.signal_clicked().connect(std::move(retry));
  errorBox_.append(retry_);
}

void PlayerStatusPanel::show(bool loading, const std::string& loadingMessage, const std::optional<std::string>& error,
                             const std::string& retryTitle) {
  // An error wins over loading, and with neither both boxes are hidden while the panel itself
  // stays.
  errorBox_.set_visible(error.has_value());
  loadingBox_.set_visible(!error && loading);
  spinner_.set_spinning(!error && loading);
  // Only the error is looked up in the translations here; the other two texts are shown as given.
  if (error) error_.set_text(L10n::t(*error));
  message_.set_text(loadingMessage);
  retry_.set_label(retryTitle);
}

}  // namespace Nimbrel::Views
