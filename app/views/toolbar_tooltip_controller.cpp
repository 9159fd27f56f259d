/*
 * Drives a single popover, parented to the host widget, that is refilled for whichever button asks
 * for it. show() records the source, fills the labels, measures the popover with that content and
 * places it from bounds in the host's coordinates. hide() closes it, but a hide naming a button
 * that is no longer the source is ignored, so a late request from one button cannot close the
 * tooltip of the next.
 */
#include "app/views/toolbar_tooltip_controller.hpp"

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

namespace Nimbrel::Views {

ToolbarTooltipController::ToolbarTooltipController(Gtk::Widget& host, std::function<void(const std::string&)> trace)
    : host_(host), trace_(std::move(trace)) {
  popover_.add_css_class("toolbar-tooltip");
  popover_.set_has_arrow(false);
  // Without autohide the popover takes no grab and clicks elsewhere do not dismiss it; hide() has
  // to close it.
  popover_.set_autohide(false);
  popover_.set_can_focus(false);
  // Pointer events pass through the popover, so it cannot take the hover from a widget beneath it.
  popover_.set_can_target(false);
  popover_.set_position(Gtk::PositionType::BOTTOM);
  label_.add_css_class("toolbar-tooltip-label");
  key_.add_css_class("toolbar-tooltip-key");
  row_.append(label_);
  row_.append(key_);
  row_.set_can_target(false);
  popover_.set_child(row_);
  popover_.set_parent(host_);
}

// A popover attached with set_parent must be detached by hand before its parent is finalized, so
// the host has to outlive this controller.
ToolbarTooltipController::~ToolbarTooltipController() { popover_.unparent(); }

void ToolbarTooltipController::show(const std::string& label, const std::string& shortcut, Gtk::Widget& source) {
  // A widget outside a window has no position to point at; the current tooltip and source stay as
  // they are.
  if (!source.get_root()) return;
  source_ = &source;
  label_.set_text(label);
  key_.set_text(shortcut);
  key_.set_visible(!shortcut.empty());
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(source.gobj(), host_.gobj(), &bounds)) return;
  int width = 0, height = 0, ignored = 0;
  // The texts must be set first, because the size depends on them. The natural width is taken,
  // then the natural height for that width.
  popover_.measure(Gtk::Orientation::HORIZONTAL, -1, ignored, width, ignored, ignored);
  popover_.measure(Gtk::Orientation::VERTICAL, width, ignored, height, ignored, ignored);
  Gtk::Widget* root = dynamic_cast<Gtk::Widget*>(host_.get_root());
  graphene_rect_t screen{{0, 0}, {0, 0}};
  if (!root || !gtk_widget_compute_bounds(root->gobj(), host_.gobj(), &screen)) return;
  const Window::Point origin =
      Window::tooltipOrigin({bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height}, width, height,
                            {screen.origin.x, screen.origin.y, screen.size.width, screen.size.height});
  // The popover hangs below the point it is given, centred on it.
  const Gdk::Rectangle point(static_cast<int>(origin.x + width / 2.0), static_cast<int>(origin.y), 1, 1);
  // The popover centres itself on this point, so half the width was added to the left edge: an
  // origin x of 100 and a width of 60 give 130.
  popover_.set_pointing_to(point);
  popover_.popup();
  trace_("tooltip " + label);
}

void ToolbarTooltipController::hide(Gtk::Widget* source) {
  if (source && source != source_) return;
  source_ = nullptr;
  popover_.popdown();
}

}  // namespace Nimbrel::Views
