#include "app/views/help_dialogs.hpp"

#include "app/settings/keyboard_shortcut_list.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/updates/app_updater.hpp"

#include <glibmm/markup.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>

#include <optional>

namespace Nimbrel::Views {

namespace {

std::string property(const char* name, const std::string& value) {
  return std::string("<property name=\"") + name + "\">" + Glib::Markup::escape_text(value).raw() + "</property>";
}

// GtkShortcutsWindow takes its sections and groups only through GtkBuilder in this GTK.
std::string shortcutsDefinition() {
  std::string xml =
      "<interface><object class=\"GtkShortcutsWindow\" id=\"window\"><property "
      "name=\"modal\">true</property><child><object class=\"GtkShortcutsSection\">" +
      property("section-name", "shortcuts") + property("max-height", "16");
  for (const Settings::KeyboardShortcutSection& section : Settings::keyboardShortcutSections()) {
    xml += "<child><object class=\"GtkShortcutsGroup\">" + property("title", section.title);
    for (const Settings::KeyboardShortcutItem& item : section.items) {
      const std::optional<std::string> accelerators = Settings::gtkAccelerators(item);
      if (!accelerators) continue;
      xml += "<child><object class=\"GtkShortcutsShortcut\">" + property("title", item.title) +
             property("accelerator", *accelerators) + "</object></child>";
    }
    xml += "</object></child>";
  }
  return xml + "</object></child></object></interface>";
}

}  // namespace

GtkWindow* showShortcutsWindow(Gtk::Window& parent) {
  GtkBuilder* builder = gtk_builder_new_from_string(shortcutsDefinition().c_str(), -1);
  GtkWindow* window = GTK_WINDOW(gtk_builder_get_object(builder, "window"));
  gtk_window_set_title(window, L10n::t("键盘快捷键").c_str());
  gtk_window_set_transient_for(window, parent.gobj());
  gtk_window_set_application(window, parent.get_application() ? parent.get_application()->gobj() : nullptr);
  gtk_window_present(window);
  // The builder's reference goes; the window lives on as a toplevel until it is closed.
  g_object_unref(builder);
  return window;
}

GtkWindow* showAboutDialog(Gtk::Window& parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, "Nimbrel");
  const std::string version = AppUpdater::Configuration::fromBundle().currentVersion;
  if (!version.empty()) gtk_about_dialog_set_version(about, version.c_str());
  if (const std::optional<std::filesystem::path> bundle = ResourceBundle::location()) {
    GFile* file = g_file_new_for_path((*bundle / "Brand" / "home-logo.svg").c_str());
    if (GdkTexture* logo = gdk_texture_new_from_file(file, nullptr)) {
      gtk_about_dialog_set_logo(about, GDK_PAINTABLE(logo));
      g_object_unref(logo);
    }
    g_object_unref(file);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), L10n::t("关于 Nimbrel").c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), true);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent.gobj());
  gtk_window_set_hide_on_close(GTK_WINDOW(dialog), false);
  gtk_window_present(GTK_WINDOW(dialog));
  return GTK_WINDOW(dialog);
}

void showUnopenedFolder(std::string title, const std::filesystem::path& folder) {
  const auto application = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  Gtk::Window* parent = application ? application->get_active_window() : nullptr;
  auto* dialog = parent
                     ? new Gtk::MessageDialog(*parent, title, false, Gtk::MessageType::INFO, Gtk::ButtonsType::OK, true)
                     : new Gtk::MessageDialog(title, false, Gtk::MessageType::INFO, Gtk::ButtonsType::OK, true);
  dialog->set_secondary_text(folder.string());
  // The path is there to be copied.
  if (auto* area = dialog->get_message_area())
    for (Gtk::Widget* child = area->get_first_child(); child; child = child->get_next_sibling())
      if (auto* label = dynamic_cast<Gtk::Label*>(child)) label->set_selectable(true);
  dialog->signal_response().connect([dialog](int) { delete dialog; });
  dialog->present();
}

}  // namespace Nimbrel::Views
