/*
 * Creates a web view whose content manager already carries the theme's script.
 */
#include "app/views/server_page_view.hpp"

#include "app/platform/glib_owners.hpp"
#include "app/settings/lumet_web_theme.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/player_web_view.hpp"

#include <webkit/webkit.h>

namespace Nimbrel::Views {

GtkWidget* makeServerPageWebView() {
  // Before the first web process of the context starts.
  allowWebProcessesToReadVideoCache(VideoCacheStore::defaultDirectory());
  // This reference ends on return; the view holds its own to the manager.
  const Platform::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* theme =
      webkit_user_script_new(LumetWebTheme::script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), theme);
  // The manager keeps its own reference to the script.
  webkit_user_script_unref(theme);
  // The content manager can be given only at construction, hence g_object_new with the property.
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
}

}  // namespace Nimbrel::Views
