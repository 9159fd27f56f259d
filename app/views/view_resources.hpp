#pragma once
// The views' fixed resources (resources/views.gresource.xml): style sheets and the widget trees
// of the views whose widgets never change, compiled into the library and registered with GIO on
// first use.
#include <glibmm/refptr.h>
#include <gtkmm/builder.h>

#include <string>
#include <string_view>

namespace Nimbrel::Views {

// The address of a file of the bundle: "theme.css" → "/app/orvel/Nimbrel/views/theme.css".
// Registers the bundle the first time.
std::string viewResource(std::string_view file);

// The bytes of a file of the bundle; aborts when the file is missing, as that is a build fault.
std::string viewResourceText(std::string_view file);

// A GtkBuilder file of the bundle, built. Its texts are the Simplified-Chinese source texts;
// each one marked translatable="yes" goes through the application's translation table
// (L10n::t) before GTK reads it, so a tree built after a language change shows the new one.
Glib::RefPtr<Gtk::Builder> viewTree(std::string_view file);

// The widget of `tree` named `id`; aborts when there is none, as that is a build fault.
template <class Widget>
Widget& treeWidget(const Glib::RefPtr<Gtk::Builder>& tree, const char* id) {
  Widget* widget = tree->get_widget<Widget>(id);
  if (!widget) g_error("view tree: no %s", id);
  return *widget;
}

}  // namespace Nimbrel::Views
