/*
 * Builds the main window's header bar, wires its buttons and search field to the model, and brings
 * them back in line with the model on demand. buildWindow assembles the widgets, connectSearch
 * carries typing into the model, and updateToolbar reads the model and the service state back into
 * the widgets. focusSearch, resignSearchFieldEditor and the field's focus controller share the
 * searchFocused flag, which decides whether a delayed focus release still applies.
 */
#include "app/views/main_window_state.hpp"
#include "app/views/next_frame.hpp"

#include <gdkmm/clipboard.h>

namespace Nimbrel::Views {

// An entry in GTK 4 hands the keyboard focus to an inner GtkText, so comparing the focus with the
// search field itself would miss it. A GtkTextView is no GtkEditable and needs its own test.
bool MainWindow::Parts::textHasFocus() const {
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(const_cast<GtkApplicationWindow*>(window.gobj())));
  return focus && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_EDITABLE(focus));
}

void MainWindow::Parts::focusSearch() {
  // Set before the focus moves, so a release still queued by resignSearchFieldEditor finds the
  // flag and leaves the field alone.
  searchFocused = true;
  search.grab_focus();
  search.select_region(0, -1);
  context.trace("search-focused");
}

void MainWindow::Parts::resignSearchFieldEditor() {
  searchFocused = false;
  // After the press is handled, ahead of drawing (a page that keeps drawing would hold it
  // back on a busy machine). A page still loading can hold it back for seconds: a Ctrl+K given
  // meanwhile has asked for the field again and keeps it.
  Glib::signal_idle().connect_once(
      [this] {
        // The flag is read when the idle runs, not when it was queued. Focus on something that
        // takes no text, such as a button, stays where it is.
        if (!searchFocused && textHasFocus()) gtk_root_set_focus(GTK_ROOT(window.gobj()), nullptr);
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void MainWindow::Parts::toggleChannelNotifications() {
  tooltips.hide();
  model.setShowsChannelNotifications(!model.showsChannelNotifications());
}

namespace {

constexpr int kSmallestSearchWidth = 160;

}  // namespace

void MainWindow::Parts::updateToolbar() {
  const auto state = services.state().stateCase();
  backButton.setEnabled(model.navigation().canStepBackward());
  forwardButton.setEnabled(model.navigation().canStepForward());
  sidebarButton.setTexts(L10n::t(model.sidebarExpanded() ? "收起侧栏" : "展开侧栏"), "Ctrl+B");
  // The field is sized for what it shows: the query, or the prompt of the current state while the
  // query is empty. Measuring with the field's own layout uses its font.
  const std::string measured = model.query().empty() ? L10n::t(Window::toolbarSearchPrompt(state)) : model.query();
  int textWidth = 0, textHeight = 0;
  search.create_pango_layout(measured)->get_pixel_size(textWidth, textHeight);
  const Window::AdaptiveToolbarLayout layout = Window::toolbarLayout(windowWidth, textWidth);
  searchCapsule.set_size_request(-1, 36);
  searchSlot.setWidths(kSmallestSearchWidth, static_cast<int>(layout.searchWidth));
  helpButton.set_visible(layout.showsHelpButton);
  // Chosen after the layout, which decides whether the prompt is the compact one.
  search.set_placeholder_text(
      Window::toolbarSearchPlaceholder(state, layout.usesCompactPrompt, [](std::string_view t) { return L10n::t(t); }));
  const bool spinning = Window::toolbarShowsSpinner(model.pendingPageLoad().has_value(), state);
  spinner.set_visible(spinning);
  spinner.set_spinning(spinning);
  const auto& list = notifications.notifications();
  // An empty list gives false, so the dot hides.
  unreadDot.set_visible(std::any_of(list.begin(), list.end(), [](const auto& n) { return !n.isRead; }));
}

void MainWindow::Parts::traceHeaderAfterNextFrame() {
  // One trace waits at a time: calls made before that frame share its line.
  if (headerTrace.connected()) return;
  afterNextFrame(window, headerTrace, [this] {
    const std::pair<const char*, Gtk::Widget*> parts[] = {{"sidebar", &sidebarButton},
                                                          {"back", &backButton},
                                                          {"forward", &forwardButton},
                                                          {"home", &homeButton},
                                                          {"search", &searchCapsule},
                                                          {"refresh", &refreshButton},
                                                          {"bell", &bell},
                                                          {"help", &helpButton},
                                                          {"menu", &menuButton}};
    std::string line = "header " + std::to_string(headerBar.get_width()) + ":";
    for (const auto& [name, widget] : parts) {
      graphene_rect_t bounds;
      // Bounds are in header bar coordinates, and the casts drop fractions: an origin of 6.5 with
      // a width of 34 is written as 6..40. Hidden buttons are left out.
      if (!widget->is_drawable() || !gtk_widget_compute_bounds(widget->gobj(), GTK_WIDGET(headerBar.gobj()), &bounds))
        continue;
      line += std::string(" ") + name + " " + std::to_string(static_cast<int>(bounds.origin.x)) + ".." +
              std::to_string(static_cast<int>(bounds.origin.x + bounds.size.width));
    }
    context.trace(line);
  });
  // Asks for a frame, since an idle window might draw none and the trace would keep waiting.
  window.queue_draw();
}

void MainWindow::Parts::buildWindow(void* menu) {
  // The handlers capture this reference, which stands for the object itself, so they stay valid
  // after the method returns for as long as the Parts object lives.
  Parts& p = *this;
  p.window.set_default_size(1280, 800);
  p.window.set_size_request(760, 520);
  // The header bar shows no title; the desktop's task lists still name the application.
  p.window.set_title("Nimbrel");
  p.menuButton.set_child(p.menuIcon);
  p.menuButton.set_has_frame(false);
  // The true makes the wrapper take its own reference, so the caller keeps the one it holds.
  p.menuButton.set_menu_model(Glib::wrap(static_cast<GMenuModel*>(menu), true));

  // Toolbar.
  p.sidebarButton.onClick([&p] { p.model.toggleSidebar(); });
  p.backButton.onClick([&p] { p.model.goBack(); });
  p.forwardButton.onClick([&p] { p.model.goForward(); });
  p.homeButton.onClick([&p] { p.model.goHome(); });
  p.refreshButton.onClick([&p] { p.model.refreshCurrentPage(); });
  p.bellButton.onClick([&p] { p.toggleChannelNotifications(); });
  p.helpButton.onClick([&p] {
    p.tooltips.hide();
    p.model.setShowsChannelNotifications(false);
    KeyboardShortcutsSheet::present(p.window, p.context.trace);
  });
  auto* navigation = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  navigation->append(p.backButton);
  navigation->append(p.forwardButton);
  navigation->append(p.homeButton);
  p.searchCapsule.add_css_class("toolbar-search");
  p.searchIcon.add_css_class("lumet-subtle");
  p.search.set_hexpand(true);
  p.search.set_has_frame(false);
  p.search.set_name("Tessary.ToolbarSearchField");
  p.searchCapsule.append(p.searchIcon);
  p.searchCapsule.append(p.search);
  p.searchCapsule.append(p.spinner);
  p.searchSlot.set_valign(Gtk::Align::CENTER);
  p.centre.append(*navigation);
  p.centre.append(p.searchSlot);
  p.centre.append(p.refreshButton);
  p.centre.set_valign(Gtk::Align::CENTER);
  p.headerBar.pack_start(p.sidebarButton);
  p.headerBar.set_title_widget(p.centre);
  p.unreadDot.add_css_class("unread-dot");
  p.unreadDot.set_halign(Gtk::Align::END);
  p.unreadDot.set_valign(Gtk::Align::START);
  p.unreadDot.set_margin_top(4);
  p.unreadDot.set_margin_end(3);
  // Presses on the dot fall through to the bell button under it.
  p.unreadDot.set_can_target(false);
  p.unreadDot.set_size_request(8, 8);
  p.bell.set_child(p.bellButton);
  p.bell.add_overlay(p.unreadDot);
  // The first widget packed at the end sits outermost, so from the edge inwards come menu, help,
  // bell.
  p.headerBar.pack_end(p.menuButton);
  p.headerBar.pack_end(p.helpButton);
  p.headerBar.pack_end(p.bell);
  p.chrome = std::make_unique<WindowChromeView>(p.window, p.headerBar, p.display.theme);
}

void MainWindow::Parts::connectSearch() {
  Parts& p = *this;
  p.search.signal_changed().connect([&p] {
    // A link shown again (going back to the page it opened) is not pasted again.
    if (p.showingQuery) return;
    const std::string text = p.search.get_text().raw();
    // The text before this change, kept because submitsOnTextChange compares both. shownQuery
    // moves on even when the model already has the text.
    const std::string old = p.shownQuery;
    p.shownQuery = text;
    if (text == p.model.query()) return;
    p.model.setQuery(text);
    if (Window::submitsOnTextChange(old, text)) p.model.submit(text);
  });
  p.search.signal_activate().connect([&p] { p.model.submit(p.search.get_text().raw()); });
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_enter().connect([&p] {
    p.searchFocused = true;
    p.searchCapsule.add_css_class("focused");
    p.hints.reset();
  });
  focus->signal_leave().connect([&p] {
    p.searchFocused = false;
    p.searchCapsule.remove_css_class("focused");
    // Back to the start, so a long text shows its beginning.
    p.search.set_position(0);
  });
  p.search.add_controller(focus);
  // What the clipboard holds reaches the window in an answer of its owner's, some time after the
  // owner changed: a traced run says when it knows, so that a paste is not tried before.
  if (p.context.traces) {
    const Glib::RefPtr<Gdk::Clipboard> clipboard = p.window.get_clipboard();
    // The raw pointer avoids a cycle: a RefPtr in the slot would have the clipboard own itself.
    p.connections.push_back(clipboard->signal_changed().connect([&p, raw = clipboard.get()] {
      p.context.trace(raw->get_formats()->contain_gtype(G_TYPE_STRING) ? "clipboard text" : "clipboard other");
    }));
  }
}

}  // namespace Nimbrel::Views
