#pragma once
// The web view in which the main window shows pages of the local web server: the native
// theme's page script (lumet_web_theme.hpp) installed as a user script of the main frame, run
// at document end on every navigation. Its pages follow the window's appearance through the
// page's prefers-color-scheme.
typedef struct _GtkWidget GtkWidget;

namespace Nimbrel::Views {

// A new WebKitWebView (floating reference) ready for the server's pages.
GtkWidget* makeServerPageWebView();

}  // namespace Nimbrel::Views
