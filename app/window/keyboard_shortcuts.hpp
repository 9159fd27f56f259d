#pragma once
// The main window's own keys and mouse buttons, apart from the menus: a pure table from one
// key press to an action, and the rule for the key that opens the keyboard-shortcuts sheet.
//
// On Linux the Control key stands where the Command key stands on a Mac: "Ctrl" below is the
// command modifier of the table, Super its control modifier, Alt its option modifier. The
// mouse's back and forward side buttons (X11 buttons 8 and 9) go back and forward.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Window {

struct AppKeyboardShortcutAction {
  enum class Kind {
    favoriteFolder,  // `value`: the folder's index
    seekVideo,       // `value`: seconds, signed
    toggleSidebar,
    focusSearch,
    home,
    channelUpdates,
    keyboardShortcuts,
    lastFavoriteFolder,
    back,
    forward,
    refresh,
    newFavoriteFolder,
    settings,
    saveVideo,
    theaterMode,
    toggleTheaterMode,
    cacheVideo,
    muteVideo,
    captions,
    pictureInPicture,
  };
  Kind kind;
  std::int64_t value = 0;

  bool operator==(const AppKeyboardShortcutAction&) const = default;
};

// One key press as the window sees it.
struct KeyPress {
  // The key's character ignoring the modifiers ("k", "/", "["); none for a key without one
  // (arrows, function keys).
  std::optional<std::string> charactersIgnoringModifiers;
  // The character the press types with its modifiers ("?" for Shift and "/").
  std::optional<std::string> characters;
  bool shift = false;
  bool ctrl = false;   // the command modifier
  bool super = false;  // the control modifier
  bool alt = false;    // the option modifier
  bool isRepeat = false;
  enum class Arrow { none, left, right } arrow = Arrow::none;
  bool f5 = false;
  // A text field or text view has the keyboard focus.
  bool textHasFocus = false;
};

// Whether the press opens the keyboard-shortcuts sheet: "?" or "/", alone or with Shift only,
// not repeated, and not while text has the focus.
bool opensKeyboardShortcuts(const KeyPress& press);

// The action of `press`, or none.
std::optional<AppKeyboardShortcutAction> shortcutAction(const KeyPress& press, bool hasVideoDetail);

// Whether the command key (Ctrl) is held after a key event. X11 gives a key's event the
// modifiers from before it, so a Control key's own press or release decides by itself; any
// other key's event by the modifier state it carries.
enum class ControlKeyEvent { none, pressed, released };
bool commandHeldAfter(ControlKeyEvent controlKey, bool controlInState);

// The mouse's side buttons, X11 numbering: 8 back, 9 forward; none for any other button.
std::optional<AppKeyboardShortcutAction> mouseButtonAction(unsigned button);

// The window action ("win." + name) that runs each kind of action. Those of favoriteFolder and
// seekVideo take the action's `value` as their parameter (a GVariant "x").
std::string_view windowActionName(AppKeyboardShortcutAction::Kind kind);
bool windowActionTakesValue(AppKeyboardShortcutAction::Kind kind);

}  // namespace Nimbrel::Window
