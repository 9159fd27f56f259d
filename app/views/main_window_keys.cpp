/*
 * Turns key presses and mouse clicks, caught in the capture phase before the focused widget sees
 * them, into window actions. A press updates the Ctrl state and the set of held keys, is offered
 * to the shown video's player, then looked up in the shortcut table; a match runs through GTK as a
 * "win." action, and the functions registered here do the work. Side buttons join at that last
 * step. The held keys and the badge hints outlive a single event, so they are let go when the
 * window stops being active.
 */
#include "app/views/main_window_state.hpp"

namespace Nimbrel::Views {

namespace {

using Window::AppKeyboardShortcutAction;

}  // namespace

// Collects where the player and the focus are, and leaves the choice to decidePlaybackKey. False
// lets the press go on to the shortcut table, so it is also the answer without a video or a
// character.
bool MainWindow::Parts::handlePlaybackKey(const Window::KeyPress& press) {
  VideoDetailModel* shown = detail();
  if (!shown || !press.charactersIgnoringModifiers) return false;
  GtkWidget* player = playerWidget(shown->player());
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.gobj()));
  PlaybackKeyContext keyContext;
  keyContext.hasDetailPage = true;
  // The player's widget can sit under another root than this window, so its root is compared
  // instead of assumed.
  keyContext.inPlayerWindow = gtk_widget_get_root(player) == GTK_ROOT(window.gobj());
  keyContext.playerFullScreen = shown->playerFullScreen() || shown->player().isInFullScreen();
  // A widget is not its own ancestor in GTK, hence the separate comparison with the player itself.
  keyContext.focusInPlayer = focus && (focus == player || gtk_widget_is_ancestor(focus, player));
  // A focused Gtk::Entry reports its inner GtkText as the focus, so testing for editables alone is
  // not relied on.
  keyContext.focusTypesOrPresses =
      focus && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_EDITABLE(focus) || GTK_IS_BUTTON(focus));
  keyContext.detailActive = shown->active();
  const PlaybackKey key{*press.charactersIgnoringModifiers, press.isRepeat,
                        press.shift || press.ctrl || press.alt || press.super};
  switch (decidePlaybackKey(key, keyContext)) {
    case PlaybackKeyAction::pass: return false;
    case PlaybackKeyAction::cycleDisplayMode: shown->cycleDisplayMode(); return true;
    case PlaybackKeyAction::togglePlayback:
      shown->player().evaluate(std::string(PlayerScripts::kTogglePlayback));
      return true;
    // Taken without any effect: true keeps the key from the shortcut table and from the focused
    // widget.
    case PlaybackKeyAction::consume: return true;
  }
  return false;
}

bool MainWindow::Parts::isMenuAccelerator(guint keyval, Gdk::ModifierType state) const {
  GtkApplication* application =
      gtk_window_get_application(GTK_WINDOW(const_cast<GtkApplicationWindow*>(window.gobj())));
  if (!application) return false;
  // The state also carries Caps Lock and held mouse buttons; only these four modifiers take part
  // in the lookup.
  const auto mods =
      static_cast<GdkModifierType>(state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                            Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK));
  // Shift turns the keyval into a capital: Ctrl+Shift+S arrives as S and is looked up as s with
  // both modifiers.
  gchar* accel = gtk_accelerator_name(gdk_keyval_to_lower(keyval), mods);
  gchar** actions = gtk_application_get_actions_for_accel(application, accel);
  // GTK answers with a null-terminated list, empty when nothing matches, so the first entry is
  // what counts.
  const bool found = actions && actions[0];
  g_strfreev(actions);
  g_free(accel);
  return found;
}

// The "win." prefix belongs to activation only; addAction registers the bare name. The kinds
// windowActionTakesValue reports must be those added with addValuedAction, since an action does
// not run with a parameter of the wrong type.
void MainWindow::Parts::activate(const AppKeyboardShortcutAction& action) {
  const std::string name = "win." + std::string(Window::windowActionName(action.kind));
  if (Window::windowActionTakesValue(action.kind)) {
    window.activate_action(name, Glib::Variant<gint64>::create(action.value));
  } else {
    window.activate_action(name);
  }
}

void MainWindow::Parts::addAction(Kind kind, std::function<void()> act) {
  window.add_action(std::string(Window::windowActionName(kind)), [this, kind, act = std::move(act)] {
    context.trace("action " + std::string(Window::windowActionName(kind)));
    act();
  });
}

void MainWindow::Parts::addValuedAction(Kind kind, std::function<void(std::int64_t)> act) {
  // "x" is GVariant's signed 64-bit integer, matching the gint64 that activate sends.
  window.add_action_with_parameter(std::string(Window::windowActionName(kind)), Glib::VariantType("x"),
                                   [this, kind, act = std::move(act)](const Glib::VariantBase& parameter) {
                                     context.trace("action " + std::string(Window::windowActionName(kind)));
                                     act(Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(parameter).get());
                                   });
}

void MainWindow::Parts::addWindowActions() {
  addValuedAction(Kind::favoriteFolder, [this](std::int64_t index) {
    const auto& folders = favorites.folders();
    // The index counts from zero: with three folders 0 to 2 select one, while 3 or a negative
    // number does nothing. The sign is tested before the cast to an unsigned size.
    if (index >= 0 && index < static_cast<std::int64_t>(folders.size()))
      model.selectFolder(folders[static_cast<std::size_t>(index)].id);
  });
  addAction(Kind::lastFavoriteFolder, [this] {
    if (!favorites.folders().empty()) model.selectFolder(favorites.folders().back().id);
  });
  addAction(Kind::toggleSidebar, [this] { model.toggleSidebar(); });
  addAction(Kind::focusSearch, [this] { focusSearch(); });
  addAction(Kind::home, [this] { model.goHome(); });
  addAction(Kind::channelUpdates, [this] { toggleChannelNotifications(); });
  addAction(Kind::keyboardShortcuts, [this] {
    tooltips.hide();
    model.setShowsChannelNotifications(false);
    KeyboardShortcutsSheet::present(window, context.trace);
  });
  addAction(Kind::back, [this] {
    if (model.navigation().canStepBackward()) model.goBack();
  });
  addAction(Kind::forward, [this] {
    if (model.navigation().canStepForward()) model.goForward();
  });
  addAction(Kind::refresh, [this] { model.refreshCurrentPage(); });
  addAction(Kind::newFavoriteFolder, [this] { sidebar->presentNewFolder(); });
  addAction(Kind::settings, [this] { context.openSettings(); });
  addAction(Kind::saveVideo, [this] { showPicker(); });
  addAction(Kind::cacheVideo, [this] {
    if (detailView) detailView->showCachePicker();
  });
  addVideoActions();
}

// Each action asks for detail() when it runs, because the shown video changes after registration.
// The scripts call with ?.(), so a page that has not defined the function ignores them.
void MainWindow::Parts::addVideoActions() {
  addValuedAction(Kind::seekVideo, [this](std::int64_t seconds) {
    if (detail()) detail()->seekPlayback(seconds);
  });
  addAction(Kind::theaterMode, [this] {
    if (detail()) detail()->cycleDisplayMode();
  });
  addAction(Kind::toggleTheaterMode, [this] {
    if (detail()) detail()->toggleTheaterMode();
  });
  addAction(Kind::muteVideo, [this] {
    if (detail() && detail()->active()) detail()->player().evaluate("window.tessaryToggleMute?.()");
  });
  addAction(Kind::captions, [this] {
    if (detail() && detail()->active()) detail()->player().evaluate("window.tessaryToggleCaptions?.()");
  });
  addAction(Kind::pictureInPicture, [this] {
    if (detail() && detail()->active()) detail()->player().evaluate("window.tessaryRequestPictureInPicture?.()");
  });
}

// GDK's state describes the modifiers before the event: pressing Ctrl arrives without the Control
// bit, releasing it still has it. So for the Ctrl keys the edge is passed along, and for other
// keys the state alone decides.
void MainWindow::Parts::trackCommandKey(guint keyval, Gdk::ModifierType state, Window::ControlKeyEvent edge) {
  const bool controlKey = keyval == GDK_KEY_Control_L || keyval == GDK_KEY_Control_R;
  const bool inState = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
  const bool held = Window::commandHeldAfter(controlKey ? edge : Window::ControlKeyEvent::none, inState);
  hints.setCommandHeld(held && window.is_active(), [this] { return !searchFocused; });
}

// Call once per press: the insertion records the key. A first press inserts its keycode and is no
// repeat; further presses before the release find it there and are.
Window::KeyPress MainWindow::Parts::keyPress(guint keyval, guint keycode, Gdk::ModifierType state) {
  return keyPressOf(window, keyval, keycode, static_cast<unsigned>(state), !keysDown.insert(keycode).second);
}

void MainWindow::Parts::installInput() {
  Parts& p = *this;
  p.addWindowActions();
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [&p](guint keyval, guint keycode, Gdk::ModifierType state) {
        p.trackCommandKey(keyval, state, Window::ControlKeyEvent::pressed);
        const Window::KeyPress press = p.keyPress(keyval, keycode, state);
        if (p.handlePlaybackKey(press)) return true;
        const auto action = Window::shortcutAction(press, p.hasVideoDetail());
        // Returning false lets the event travel on to the menu's accelerator.
        if (!action || p.isMenuAccelerator(keyval, state)) return false;
        p.activate(*action);
        return true;
      },
      false);
  keys->signal_key_released().connect([&p](guint keyval, guint keycode, Gdk::ModifierType state) {
    p.keysDown.erase(keycode);
    p.trackCommandKey(keyval, state, Window::ControlKeyEvent::released);
  });
  p.window.add_controller(keys);
  auto buttons = Gtk::GestureClick::create();
  // Zero listens to every button, not just the primary one.
  buttons->set_button(0);
  buttons->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  buttons->signal_pressed().connect([&p, raw = buttons.get()](int, double x, double y) {
    const unsigned button = raw->get_current_button();
    if (const auto action = Window::mouseButtonAction(button)) {
      // Claiming keeps the widgets under the pointer from also handling this press.
      raw->set_state(Gtk::EventSequenceState::CLAIMED);
      p.activate(*action);
      return;
    }
    // A left or right press outside the search capsule ends the editing but stays unclaimed, so
    // what was clicked still gets it.
    if ((button == 1 || button == 3) && p.searchFocused) {
      graphene_rect_t bounds;
      const bool inside =
          gtk_widget_compute_bounds(GTK_WIDGET(p.searchCapsule.gobj()), GTK_WIDGET(p.window.gobj()), &bounds) &&
          x >= bounds.origin.x && x < bounds.origin.x + bounds.size.width && y >= bounds.origin.y &&
          y < bounds.origin.y + bounds.size.height;
      if (!inside) p.resignSearchFieldEditor();
    }
  });
  p.window.add_controller(buttons);
}

void MainWindow::Parts::followWindowState() {
  Parts& p = *this;
  p.window.property_is_active().signal_changed().connect([&p] {
    if (p.window.is_active()) {
      p.model.checkForChannelUpdates();
    } else {
      // A key let go while another window is active sends no release here; left in the set, its
      // next press would pass for a repeat.
      p.hints.reset();
      p.keysDown.clear();
    }
  });
  // Disconnected with the others when the window goes: its unmap comes while the window is
  // destroyed, after the tooltip's popover has gone.
  p.connections.push_back(p.window.signal_map().connect([&p] {
    p.model.appear();
    p.controller->openPendingChannelNotification();
  }));
  p.connections.push_back(p.window.signal_unmap().connect([&p] {
    p.model.disappear();
    p.tooltips.hide();
    p.hints.reset();
  }));
}

}  // namespace Nimbrel::Views
