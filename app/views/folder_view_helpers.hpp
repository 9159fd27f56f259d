#pragma once
// Small helpers the folder views share: the folder's tint on an icon, a class switched on or
// off, a stretching spacer, and the sheets' modal window and labels.
#include "app/views/lumet_icon.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>

namespace Nimbrel::Views {

void tintIcon(LumetIcon& icon, const std::optional<std::string>& colorHex);
void setClass(Gtk::Widget& widget, const char* name, bool on);
Gtk::Box& spacer();
// A sheet: a modal window over `parent`, closed by Escape. What `keep` holds lives until the
// sheet has gone.
Gtk::Window& makeSheet(Gtk::Window& parent, int width, const std::shared_ptr<std::shared_ptr<void>>& keep);
Gtk::Label& sheetLabel(const std::string& text, const char* cssClass);

}  // namespace Nimbrel::Views
