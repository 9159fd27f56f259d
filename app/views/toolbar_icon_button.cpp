/*
 * Implements an icon button that reports hovering to a shared tooltip controller. Disabling it
 * sets a style class, an accessibility state and a flag tested on click, but leaves GTK's own
 * sensitivity alone, so the button still receives the pointer and shows its tooltip.
 */
#include "app/views/toolbar_icon_button.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/library_files.hpp"
#include "app/pages/native_page_layout.hpp"
#include "app/routing/date.hpp"
#include "app/routing/video_route.hpp"
#include "app/routing/watch_entry.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/l10n.hpp"
#include "app/video_cache/video_cache_store.hpp"
#include "app/views/native_page_view.hpp"
#include "app/window/window_rules.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/noselection.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <gtkmm/settings.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stack.h>

#include <unordered_map>
#include "app/views/main_window_parts.hpp"

namespace Nimbrel::Views {

ToolbarIconButton::ToolbarIconButton(const std::string& icon, ToolbarTooltipController& tooltips)
    : tooltips_(tooltips), icon_(icon, 16) {
  add_css_class("toolbar-icon-button");
  set_has_frame(false);
  set_focus_on_click(false);
  set_child(icon_);
  auto motion = Gtk::EventControllerMotion::create();
  connections_.push_back(motion->signal_enter().connect([this](double, double) {
    hovered_ = true;
    tooltips_.show(label_, shortcut_, *this);
  }));
  connections_.push_back(motion->signal_leave().connect([this] {
    hovered_ = false;
    tooltips_.hide(this);
  }));
  add_controller(motion);
  // Hides the tooltip of a button that disappears while the pointer is still over it.
  connections_.push_back(signal_unmap().connect([this] { tooltips_.hide(this); }));
}

// The button's widget may be unmapped after this object has gone, when its parent lets go of it
// later: from now on nothing of it reaches the tooltips, and the tooltip shown for it goes.
ToolbarIconButton::~ToolbarIconButton() {
  for (sigc::connection& connection : connections_) connection.disconnect();
  tooltips_.hide(this);
}

void ToolbarIconButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled)
    remove_css_class("disabled");
  else
    add_css_class("disabled");
  // The -1 ends the variable argument list.
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_DISABLED, !enabled, -1);
}

// Each call adds another action rather than replacing the earlier one. The flag is read at click
// time, so a later setEnabled() applies to actions already added.
void ToolbarIconButton::onClick(std::function<void()> action) {
  signal_clicked().connect([this, action = std::move(action)] {
    if (enabled_) action();
  });
}

void ToolbarIconButton::setTexts(const std::string& label, const std::string& shortcut) {
  // Compared before the fields are overwritten. The tooltip is shown again only if the texts
  // differ, the pointer is over the button and the tooltip's source is this button, so an update
  // cannot take over another button's tooltip.
  const bool changed = label != label_ || shortcut != shortcut_;
  label_ = label;
  shortcut_ = shortcut;
  setAccessibleLabel(*this, label);
  if (changed && hovered_ && tooltips_.source() == this) tooltips_.show(label_, shortcut_, *this);
}

}  // namespace Nimbrel::Views
