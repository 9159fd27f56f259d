/*
 * Shows a small window of shortcut lists over a parent window, and watches a window's keys for the
 * one that opens it. The parent's object data owns the sheet: present() stores it there,
 * sheetOver() looks it up, and clearing the entry deletes it. The close button, Escape, a press in
 * another window and a loss of focus all lead to requestClose(), which hides the window at once
 * and clears the entry on a later idle turn. Between those two moments the sheet still exists but
 * counts as closed. Idle callbacks check a shared flag before they touch a sheet that may be gone.
 */
#include "app/views/keyboard_shortcuts_sheet.hpp"

#include "app/settings/keyboard_shortcut_list.hpp"
#include "app/translations/l10n.hpp"
#include "app/views/lumet_icon.hpp"
#include "app/views/view_resources.hpp"
#include "app/window/keyboard_shortcuts.hpp"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <set>

namespace Nimbrel::Views {

namespace {

// Names the object data entry that owns the sheet; setting it to null runs the delete registered
// in present().
constexpr const char* kSheetKey = "nimbrel-keyboard-shortcuts-sheet";

// The label is managed, so the container it is appended to owns it.
Gtk::Label& label(const std::string& text, const char* cssClass) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->add_css_class(cssClass);
  l->set_xalign(0);
  return *l;
}

// A section's title over its card of rows: what a shortcut does, and its keys.
Gtk::Box& sectionBlock(const Settings::KeyboardShortcutSection& section) {
  auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  block->append(label(section.title, "shortcuts-section-title"));
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  card->add_css_class("shortcuts-card");
  for (const Settings::KeyboardShortcutItem& item : section.items) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    row->add_css_class("shortcuts-row");
    Gtk::Label& title = label(item.title, "shortcuts-item");
    // The title takes the spare width, which pushes the keys to the row's far end.
    title.set_hexpand(true);
    row->append(title);
    auto* keys = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    keys->set_valign(Gtk::Align::CENTER);
    for (std::size_t i = 0; i < item.keys.size(); ++i) {
      // The word goes between alternatives only: two keys read key, "或", key, and a single key
      // stands alone.
      if (i > 0) keys->append(label(L10n::t("或"), "shortcuts-or"));
      Gtk::Label& chip = label(item.keys[i], "shortcuts-key");
      chip.set_xalign(0.5);
      keys->append(chip);
    }
    row->append(*keys);
    card->append(*row);
  }
  block->append(*card);
  return *block;
}

// The handlers capture `this`, so a sheet must stay at one address for its whole life; it is made
// with new and held by pointer.
struct Sheet {
  Gtk::Window& parent;
  std::function<void(const std::string&)> trace;
  Gtk::Window window;
  // The press watchers on every other window of the application, while the sheet is open.
  std::vector<std::pair<Gtk::Window*, Glib::RefPtr<Gtk::GestureClick>>> presses;
  // Losing focus counts only after the window has had it once; until then an inactive state is
  // just a window still opening.
  bool wasActive = false;
  // Set once and never cleared: a closing sheet cannot be reopened, only replaced by a new one.
  bool closing = false;
  // False once the sheet is gone: a close scheduled before then finds nothing left to do.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  Sheet(Gtk::Window& p, std::function<void(const std::string&)> t) : parent(p), trace(std::move(t)) { build(); }

  ~Sheet() {
    *alive = false;
    // The gestures sit on windows that can outlive the sheet, and their handlers capture `this`,
    // so they have to come off here.
    stopWatchingPresses();
  }

  void stopWatchingPresses() {
    for (auto& [other, gesture] : presses)
      if (isOpenWindow(other)) other->remove_controller(gesture);
    presses.clear();
  }

  // Compares addresses without reading through `candidate`, because a watched window may have been
  // destroyed since its pointer was stored.
  static bool isOpenWindow(Gtk::Window* candidate) {
    for (Gtk::Window* open : Gtk::Window::list_toplevels())
      if (open == candidate) return true;
    return false;
  }

  void say(const std::string& line) const {
    if (trace) trace(line);
  }

  // Runs in the constructor's body, when every member is initialised and the handlers can take
  // `this`.
  void build() {
    window.set_title(L10n::t("键盘快捷键"));
    window.set_transient_for(parent);
    window.set_decorated(false);
    window.set_resizable(false);
    window.set_default_size(520, 590);
    window.add_css_class("shortcuts-sheet");

    const auto tree = viewTree("keyboard_shortcuts_sheet.ui");
    auto& close = treeWidget<Gtk::Button>(tree, "close");
    close.set_child(*Gtk::make_managed<LumetIcon>("x", 16));
    close.signal_clicked().connect([this] { requestClose(); });
    auto& sections = treeWidget<Gtk::Box>(tree, "sections");
    for (const Settings::KeyboardShortcutSection& section : Settings::keyboardShortcutSections())
      sections.append(sectionBlock(section));
    window.set_child(treeWidget<Gtk::Box>(tree, "root"));

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
          // Other keys are passed on unhandled; only Escape is consumed.
          if (keyval != GDK_KEY_Escape) return false;
          requestClose();
          return true;
        },
        false);
    window.add_controller(keys);
    // Connected ahead of the default handler, and returning true stops it, so GTK does not destroy
    // the window itself and the deletion stays with the parent's data.
    window.signal_close_request().connect(
        [this] {
          requestClose();
          return true;
        },
        false);
    // Another program took the focus: a press outside the sheet, in another program. (Windows
    // of this application answer their own presses below.)
    window.property_is_active().signal_changed().connect([this] {
      if (window.is_active()) {
        wasActive = true;
        return;
      }
      if (!wasActive) return;
      // When focus moves between two windows, the old one can turn inactive before the new one
      // turns active. The check therefore waits for an idle turn, and closes only if no window of
      // the application is active by then.
      Glib::signal_idle().connect_once([this, alive = alive] {
        if (!*alive) return;
        for (Gtk::Window* open : Gtk::Window::list_toplevels())
          if (open->is_active()) return;
        requestClose();
      });
    });
    watchPressesElsewhere();
  }

  // A press in any other window of the application closes the sheet and does nothing else.
  void watchPressesElsewhere() {
    // Covers the windows that exist while the sheet is being built; one opened later gets no
    // gesture.
    for (Gtk::Window* other : Gtk::Window::list_toplevels()) {
      if (other == &window) continue;
      auto gesture = Gtk::GestureClick::create();
      // Button 0 makes the gesture answer to every mouse button, not just the primary one.
      gesture->set_button(0);
      // In the capture phase the window's gesture sees the press before the widgets under the
      // pointer do.
      gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
      // The handler holds a raw pointer because a RefPtr to the gesture inside its own handler
      // would be a cycle that keeps it alive.
      gesture->signal_pressed().connect([this, raw = gesture.get()](int, double, double) {
        // Claiming the sequence cancels it for the other gestures, so a button under the pointer
        // is not clicked.
        raw->set_state(Gtk::EventSequenceState::CLAIMED);
        requestClose();
      });
      other->add_controller(gesture);
      presses.emplace_back(other, gesture);
    }
  }

  // Closes on a later turn of the loop: the press or key that asked is handled to its end first.
  void requestClose() {
    if (closing) return;
    // Set before hiding, since hiding makes the window inactive and the focus handler can then ask
    // to close again. It also keeps the "closed" line to one per sheet.
    closing = true;
    window.set_visible(false);
    say("shortcuts-sheet closed");
    // The parent owns the sheet (it goes with the parent's object); dropping it there deletes it.
    Glib::signal_idle().connect_once([owner = &parent, alive = alive] {
      if (*alive) g_object_set_data(G_OBJECT(owner->gobj()), kSheetKey, nullptr);
    });
  }
};

// Returns null for a sheet that is closing, so callers treat it as already gone.
Sheet* sheetOver(Gtk::Window& parent) {
  auto* sheet = static_cast<Sheet*>(g_object_get_data(G_OBJECT(parent.gobj()), kSheetKey));
  return sheet && !sheet->closing ? sheet : nullptr;
}

}  // namespace

void KeyboardShortcutsSheet::present(Gtk::Window& parent, const std::function<void(const std::string&)>& trace) {
  if (sheetOver(parent)) return;
  // An entry that gets this far is a sheet still waiting for its idle deletion. Deleting it first
  // also keeps its window out of the list that the new sheet watches.
  if (g_object_get_data(G_OBJECT(parent.gobj()), kSheetKey))
    g_object_set_data(G_OBJECT(parent.gobj()), kSheetKey, nullptr);
  auto* sheet = new Sheet(parent, trace);
  g_object_set_data_full(G_OBJECT(parent.gobj()), kSheetKey, sheet,
                         [](gpointer data) { delete static_cast<Sheet*>(data); });
  sheet->window.present();
  sheet->say("shortcuts-sheet shown");
}

bool KeyboardShortcutsSheet::isShownOver(Gtk::Window& parent) { return sheetOver(parent) != nullptr; }

void KeyboardShortcutsSheet::dismiss(Gtk::Window& parent) {
  // The sheet stops counting as shown at once, while its deletion waits for the idle turn.
  if (Sheet* sheet = sheetOver(parent)) sheet->requestClose();
}

Window::KeyPress keyPressOf(Gtk::Window& window, unsigned keyval, unsigned keycode, unsigned modifierState,
                            bool repeated) {
  Window::KeyPress press;
  const auto state = static_cast<Gdk::ModifierType>(modifierState);
  const auto has = [state](Gdk::ModifierType flag) { return (state & flag) == flag; };
  press.shift = has(Gdk::ModifierType::SHIFT_MASK);
  press.ctrl = has(Gdk::ModifierType::CONTROL_MASK);
  press.super = has(Gdk::ModifierType::SUPER_MASK);
  press.alt = has(Gdk::ModifierType::ALT_MASK);
  press.isRepeat = repeated;
  // This is null when nothing in the window has the focus, hence the check before the type tests.
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window.gobj()));
  // A focused entry reports its inner GtkText as the focus widget, which the first test catches.
  press.textHasFocus = focus && (GTK_IS_TEXT(focus) || GTK_IS_TEXT_VIEW(focus) || GTK_IS_EDITABLE(focus));
  if (keyval == GDK_KEY_Left) press.arrow = Window::KeyPress::Arrow::left;
  if (keyval == GDK_KEY_Right) press.arrow = Window::KeyPress::Arrow::right;
  press.f5 = keyval == GDK_KEY_F5;
  const auto text = [](guint value) -> std::optional<std::string> {
    const gunichar c = gdk_keyval_to_unicode(value);
    // Keys without a character, such as the arrows, convert to 0 and give nothing, as do control
    // characters and Delete (0x7F). Space (0x20) is the lowest value kept.
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    return Glib::ustring(1, c).raw();
  };
  press.characters = text(keyval);
  guint plain = keyval;
  // Translates the physical key again with no modifiers in the first layout group. On a US layout
  // Shift+/ gives "?" in `characters` and "/" here.
  gdk_display_translate_key(window.get_display()->gobj(), keycode, GdkModifierType(0), 0, &plain, nullptr, nullptr,
                            nullptr);
  press.charactersIgnoringModifiers = text(plain);
  return press;
}

void watchKeyboardShortcutsKey(Gtk::Window& window, std::function<void()> open) {
  // Shared by the three handlers below, so the set lives as long as any of them.
  auto keysDown = std::make_shared<std::set<guint>>();
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [&window, keysDown, open = std::move(open)](guint keyval, guint keycode, Gdk::ModifierType state) {
        // Recorded before the early returns so that every press is counted. The first press of a
        // key inserts its code and is no repeat; another before the release finds it there and is
        // one.
        const bool repeated = !keysDown->insert(keycode).second;
        if (KeyboardShortcutsSheet::isShownOver(window)) return false;
        const Window::KeyPress press = keyPressOf(window, keyval, keycode, static_cast<unsigned>(state), repeated);
        if (!Window::opensKeyboardShortcuts(press)) return false;
        open();
        // The key is consumed here in the capture phase, so the focused widget does not receive it
        // as well.
        return true;
      },
      false);
  keys->signal_key_released().connect(
      [keysDown](guint, guint keycode, Gdk::ModifierType) { keysDown->erase(keycode); });
  window.add_controller(keys);
  // A key let go after the focus has left (to the sheet this key opened, say) is released
  // elsewhere: forget what was held, or its next press counts as a repeat and does nothing.
  window.property_is_active().signal_changed().connect([&window, keysDown] {
    if (!window.is_active()) keysDown->clear();
  });
}

}  // namespace Nimbrel::Views
