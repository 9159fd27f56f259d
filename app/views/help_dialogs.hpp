#pragma once
// The application menu's two help windows: GTK's shortcuts window listing the keys of
// Settings::keyboardShortcutSections(), and GTK's about dialog, each transient for `parent`
// and built in the current interface language whenever it is opened; and the path of a data
// folder no file manager could show.
#include <gtkmm/window.h>

#include <filesystem>
#include <string>

namespace Nimbrel::Views {

// Each returns the window it opened, which lives until it is closed.
GtkWindow* showShortcutsWindow(Gtk::Window& parent);
GtkWindow* showAboutDialog(Gtk::Window& parent);

// A message over the application's active window: `title` (the button's own text) and the
// folder's path, selectable. For LocalServiceManager's reveals, whose answer may come after
// the window that asked has gone.
void showUnopenedFolder(const std::string& title, const std::filesystem::path& folder);

}  // namespace Nimbrel::Views
