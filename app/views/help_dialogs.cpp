#include "app/views/help_dialogs.hpp"

#include "app/platform/glib_owners.hpp"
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
#include <utility>

namespace Nimbrel::Views {

namespace {

// The name the application's icon goes by: its application id.
constexpr const char* kIconName = "app.orvel.Nimbrel";

std::string property(const char* name, const std::string& value) {
  return std::string("<property name=\"") + name + "\">" + Glib::Markup::escape_text(value).raw() + "</property>";
}

// GtkShortcutsWindow takes its sections and groups only through GtkBuilder in this GTK. Each
// section of the list is a section of the window, chosen in its header bar: side by side in one
// view they would make the window wider and taller than the smallest screen.
std::string shortcutsDefinition() {
  std::string xml =
      "<interface><object class=\"GtkShortcutsWindow\" id=\"window\"><property "
      "name=\"modal\">true</property>";
  int number = 0;
  for (const Settings::KeyboardShortcutSection& section : Settings::keyboardShortcutSections()) {
    xml += "<child><object class=\"GtkShortcutsSection\">" + property("section-name", std::to_string(number++)) +
           property("title", section.title) + property("max-height", "16") +
           "<child><object class=\"GtkShortcutsGroup\">";
    for (const Settings::KeyboardShortcutItem& item : section.items) {
      const std::optional<std::string> accelerators = Settings::gtkAccelerators(item);
      if (!accelerators) continue;
      xml += "<child><object class=\"GtkShortcutsShortcut\">" + property("title", item.title) +
             property("accelerator", *accelerators) + "</object></child>";
    }
    xml += "</object></child></object></child>";
  }
  return xml + "</object></interface>";
}

// GTK titles the window's header bar in the process's language ("title", and "search" while
// searching); the application's own language names them instead.
void useOwnTitles(GtkWindow* window) {
  GtkWidget* header = gtk_window_get_titlebar(window);
  if (!header || !GTK_IS_HEADER_BAR(header)) return;
  GtkWidget* titles = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(header));
  if (!titles || !GTK_IS_STACK(titles)) return;
  for (const auto& [page, text] : {std::pair{"title", "键盘快捷键"}, std::pair{"search", "搜索结果"}})
    if (GtkWidget* label = gtk_stack_get_child_by_name(GTK_STACK(titles), page); label && GTK_IS_LABEL(label))
      gtk_label_set_text(GTK_LABEL(label), L10n::t(text).c_str());
}

// A section's one group has no title of its own (the header bar names the section): its empty
// title would still take a line above the shortcuts.
void hideEmptyGroupTitles(GtkWidget* widget) {
  if (GTK_IS_SHORTCUTS_GROUP(widget)) {
    GtkWidget* title = gtk_widget_get_first_child(widget);
    if (title && GTK_IS_LABEL(title) && !*gtk_label_get_text(GTK_LABEL(title))) gtk_widget_set_visible(title, false);
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    hideEmptyGroupTitles(child);
}

// The application's icon, by its name (kIconName), lies in the bundle's brand folder: the icon
// theme looks there too, once.
void searchIconsIn(GtkIconTheme* icons, const std::filesystem::path& folder) {
  char** paths = gtk_icon_theme_get_search_path(icons);
  bool listed = false;
  for (char** path = paths; path && *path && !listed; ++path) listed = folder == *path;
  g_strfreev(paths);
  if (!listed) gtk_icon_theme_add_search_path(icons, folder.c_str());
}

}  // namespace

GtkWindow* showShortcutsWindow(Gtk::Window& parent) {
  // The builder's reference goes on return; the window lives on as a toplevel until it is closed.
  const Platform::GObjectPtr<GtkBuilder> builder(gtk_builder_new_from_string(shortcutsDefinition().c_str(), -1));
  GtkWindow* window = GTK_WINDOW(gtk_builder_get_object(builder.get(), "window"));
  gtk_window_set_title(window, L10n::t("键盘快捷键").c_str());
  useOwnTitles(window);
  hideEmptyGroupTitles(GTK_WIDGET(window));
  gtk_window_set_transient_for(window, parent.gobj());
  gtk_window_set_application(window, parent.get_application() ? parent.get_application()->gobj() : nullptr);
  gtk_window_present(window);
  return window;
}

GtkWindow* showAboutDialog(Gtk::Window& parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, "Nimbrel");
  const std::string version = AppUpdater::Configuration::fromBundle().currentVersion;
  if (!version.empty()) gtk_about_dialog_set_version(about, version.c_str());
  if (const std::optional<std::filesystem::path> bundle = ResourceBundle::location())
    searchIconsIn(gtk_icon_theme_get_for_display(gtk_widget_get_display(dialog)), *bundle / "Brand");
  gtk_about_dialog_set_logo_icon_name(about, kIconName);
  gtk_window_set_title(GTK_WINDOW(dialog), L10n::t("关于 Nimbrel").c_str());
  // The header bar's title is the dialog's switcher of credit pages, hidden when there are none
  // (there are none here): without it the header bar shows the window's title. The switcher is
  // kept alive, as the dialog still speaks to it.
  if (GtkWidget* header = gtk_window_get_titlebar(GTK_WINDOW(dialog)); header && GTK_IS_HEADER_BAR(header))
    if (GtkWidget* switcher = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(header))) {
      g_object_set_data_full(G_OBJECT(dialog), "nimbrel-credit-switcher", g_object_ref(switcher), g_object_unref);
      gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), nullptr);
    }
  gtk_window_set_modal(GTK_WINDOW(dialog), true);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent.gobj());
  gtk_window_set_hide_on_close(GTK_WINDOW(dialog), false);
  gtk_window_present(GTK_WINDOW(dialog));
  // The first focusable widget is the selectable name, which takes the focus with all its text
  // selected: the name shows unselected and without a caret, and the dialog without a focus.
  if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog)); focus && GTK_IS_LABEL(focus)) {
    gtk_label_select_region(GTK_LABEL(focus), 0, 0);
    gtk_window_set_focus(GTK_WINDOW(dialog), nullptr);
  }
  return GTK_WINDOW(dialog);
}

void showUnopenedFolder(const std::string& title, const std::filesystem::path& folder) {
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
