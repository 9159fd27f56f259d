/*
 * Keeps one style provider and GTK's dark-theme setting in step with the appearance in effect. The
 * constructor, the portal's change signal and outside callers all go through
 * applyStoredAppearance(), which weighs the stored choice against the desktop's preference and
 * stops there if the result is already loaded. Otherwise it switches GTK's setting, reloads the
 * style sheet and only then tells the listeners.
 */
#include "app/views/theme.hpp"

#include "app/settings/app_appearance.hpp"
#include "app/settings/lumet_style_sheet.hpp"
#include "app/views/view_resources.hpp"

#include <gtk/gtk.h>

namespace Nimbrel::Views {

// GTK's own Adwaita theme has its dark variant behind "gtk-application-prefer-dark-theme",
// and WebKitGTK takes its pages' prefers-color-scheme from the same setting, so one switch
// turns both. "Follow the system" reads the desktop's colour-scheme preference from the
// settings portal, when there is one (light otherwise), and follows its changes.
struct Theme::Native {
  GtkCssProvider* provider = nullptr;
  GDBusProxy* portal = nullptr;
  // Kept up to date even while a fixed light or dark choice is stored, so going back to the
  // system's needs no new read.
  bool systemPrefersDark = false;
};

namespace {

// The portal's "color-scheme": 1 is prefer-dark (0 no preference, 2 prefer-light).
bool prefersDark(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  const bool dark = value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(value) == 1;
  if (value) g_variant_unref(value);
  return dark;
}

}  // namespace

Theme& Theme::shared() {
  // Never deleted, so the bare pointer held by the portal handler stays valid for the whole run.
  static Theme* theme = new Theme();
  return *theme;
}

Theme::Theme() : native_(new Native) {
  native_->provider = gtk_css_provider_new();
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(native_->provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  native_->portal =
      g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION, nullptr,
                                    "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Settings", nullptr, nullptr);
  if (native_->portal) {
    // Blocks for at most 1000 ms; with no reply the preference stays light.
    GVariant* reply = g_dbus_proxy_call_sync(native_->portal, "Read",
                                             g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                                             G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      native_->systemPrefersDark = prefersDark(value);
      g_variant_unref(reply);
    }
    g_signal_connect(native_->portal, "g-signal",
                     G_CALLBACK(+[](GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer self) {
                       if (g_strcmp0(signal, "SettingChanged") != 0) return;
                       const gchar* space = nullptr;
                       const gchar* key = nullptr;
                       GVariant* value = nullptr;
                       // The strings are borrowed from the parameters, but the value is a new
                       // reference: prefersDark() consumes it in one branch, the other releases
                       // it.
                       g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
                       if (g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
                         auto* theme = static_cast<Theme*>(self);
                         theme->native_->systemPrefersDark = prefersDark(value);
                         theme->applyStoredAppearance();
                       } else if (value) {
                         g_variant_unref(value);
                       }
                     }),
                     this);
  }
  applyStoredAppearance();
}

bool Theme::dark() const { return loadedDark_; }

void Theme::applyStoredAppearance() {
  bool isDark = native_->systemPrefersDark;
  switch (currentAppAppearance()) {
    case AppAppearance::system: break;
    case AppAppearance::light: isDark = false; break;
    case AppAppearance::dark: isDark = true; break;
  }
  // The loaded_ flag lets the first call through, as false would otherwise equal the initial
  // loadedDark_ and a light start would get no style sheet.
  if (loaded_ && isDark == loadedDark_) return;
  loaded_ = true;
  // Stored before the steps below, because loadStyleSheet() reads it and listeners may ask dark().
  loadedDark_ = isDark;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", isDark, nullptr);
  loadStyleSheet();
  darkChanged.emit(isDark);
}

void Theme::loadStyleSheet() {
  // One provider for both, so the rules always see the colours of the appearance they load with.
  static const std::string rules = viewResourceText("theme.css");
  const std::string css = lumetColorDefinitions(loadedDark_) + rules;
  gtk_css_provider_load_from_data(native_->provider, css.c_str(), static_cast<gssize>(css.size()));
}

}  // namespace Nimbrel::Views
