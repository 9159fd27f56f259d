/*
 * Turns a key press or a mouse button into an action, and an action's kind into the name of a
 * window action, with plain functions that keep no state. In shortcutAction the first match wins,
 * so the order of its blocks is part of the table: Ctrl keys, Alt arrows and F5, the shortcuts
 * sheet, then the bare keys. The kind found there leads to a name through windowActionName, and
 * windowActionTakesValue tells whether the value goes along.
 */
#include "app/window/keyboard_shortcuts.hpp"

#include <charconv>

namespace Nimbrel::Window {

namespace {

using Kind = AppKeyboardShortcutAction::Kind;

// Folds ASCII letters only, so the bytes of other UTF-8 characters pass unchanged; "K" and "k"
// then match the same entry.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// An optional "+" or "-" followed only by decimal digits, within a signed 64-bit integer.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars accepts a minus sign but no plus, so the plus is taken off first; a lone "+" leaves
  // nothing and is refused below.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, as in "1a", where from_chars stops after the 1
  // without an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool opensKeyboardShortcuts(const KeyPress& press) {
  if (press.isRepeat || press.textHasFocus) return false;
  // A missing character becomes an empty string, which equals none of the keys below.
  const std::string typed = press.characters.value_or("");
  const std::string plain = press.charactersIgnoringModifiers.value_or("");
  const bool onlyShift = press.shift && !press.ctrl && !press.super && !press.alt;
  const bool none = !press.shift && !press.ctrl && !press.super && !press.alt;
  // Either test is enough with Shift: the typed character finds "?" on whichever key the layout
  // puts it, the plain one finds the "/" key whatever Shift makes of it.
  if (onlyShift) return typed == "?" || plain == "/";
  if (none) return typed == "/" || typed == "?";
  return false;
}

std::optional<AppKeyboardShortcutAction> shortcutAction(const KeyPress& press, bool hasVideoDetail) {
  if (press.isRepeat) return std::nullopt;
  const std::optional<std::string> key =
      press.charactersIgnoringModifiers ? std::optional(lowered(*press.charactersIgnoringModifiers)) : std::nullopt;
  const bool commandAlone = press.ctrl && !press.shift && !press.super && !press.alt;
  // This block always returns, so an unlisted Ctrl key such as Ctrl+H never falls through to the
  // bare "h" below. It does not look at the text focus, so these keys also work while typing.
  if (commandAlone) {
    if (!key) return std::nullopt;
    if (const std::optional<std::int64_t> n = decimal(*key)) {
      if (*n == 1) return AppKeyboardShortcutAction{Kind::home};
      // Folder indexes start at 0 while 1 is taken by home: Ctrl+2 gives folder 0 and Ctrl+8
      // folder 6. Ctrl+9 means the last folder, however many there are, and Ctrl+0 matches
      // nothing.
      if (*n >= 2 && *n <= 8) return AppKeyboardShortcutAction{Kind::favoriteFolder, *n - 2};
      if (*n == 9) return AppKeyboardShortcutAction{Kind::lastFavoriteFolder};
    }
    if (*key == "k" || *key == "f") return AppKeyboardShortcutAction{Kind::focusSearch};
    if (*key == "b") return AppKeyboardShortcutAction{Kind::toggleSidebar};
    if (*key == "[") return AppKeyboardShortcutAction{Kind::back};
    if (*key == "]") return AppKeyboardShortcutAction{Kind::forward};
    if (*key == "n") return AppKeyboardShortcutAction{Kind::newFavoriteFolder};
    if (*key == ",") return AppKeyboardShortcutAction{Kind::settings};
    if (*key == "r") return AppKeyboardShortcutAction{Kind::refresh};
    return std::nullopt;
  }
  // The desktop's browser keys: Alt+Left and Alt+Right go back and forward, F5 reloads.
  const bool altAlone = press.alt && !press.shift && !press.ctrl && !press.super;
  // Alt arrows and F5 are tested ahead of the focus check, so they too act while a text field has
  // the focus.
  if (altAlone && press.arrow == KeyPress::Arrow::left) return AppKeyboardShortcutAction{Kind::back};
  if (altAlone && press.arrow == KeyPress::Arrow::right) return AppKeyboardShortcutAction{Kind::forward};
  if (press.f5 && !press.shift && !press.ctrl && !press.super && !press.alt)
    return AppKeyboardShortcutAction{Kind::refresh};
  // Has to come before the next check, which turns away Shift and would lose "?".
  if (opensKeyboardShortcuts(press)) return AppKeyboardShortcutAction{Kind::keyboardShortcuts};
  // From here on only bare keys outside text are left, so letters typed into a field do not act as
  // commands.
  if (press.shift || press.ctrl || press.super || press.alt || press.textHasFocus) return std::nullopt;
  if (hasVideoDetail) {
    // Arrows come before the test for a character, since they carry none.
    if (press.arrow == KeyPress::Arrow::left) return AppKeyboardShortcutAction{Kind::seekVideo, -5};
    if (press.arrow == KeyPress::Arrow::right) return AppKeyboardShortcutAction{Kind::seekVideo, 5};
    if (!key) return std::nullopt;
    // None of the letters in this block recurs in the general keys after it, and an unmatched one
    // falls through, so "h", "r" and "u" work with a video open too.
    if (*key == "b" || *key == "s") return AppKeyboardShortcutAction{Kind::saveVideo};
    if (*key == "f") return AppKeyboardShortcutAction{Kind::theaterMode};
    if (*key == "t") return AppKeyboardShortcutAction{Kind::toggleTheaterMode};
    if (*key == "d") return AppKeyboardShortcutAction{Kind::cacheVideo};
    if (*key == "m") return AppKeyboardShortcutAction{Kind::muteVideo};
    if (*key == "c") return AppKeyboardShortcutAction{Kind::captions};
    if (*key == "p") return AppKeyboardShortcutAction{Kind::pictureInPicture};
  }
  if (!key) return std::nullopt;
  if (*key == "[") return AppKeyboardShortcutAction{Kind::toggleSidebar};
  if (*key == "h") return AppKeyboardShortcutAction{Kind::home};
  if (*key == "r") return AppKeyboardShortcutAction{Kind::refresh};
  if (*key == "u") return AppKeyboardShortcutAction{Kind::channelUpdates};
  return std::nullopt;
}

bool commandHeldAfter(ControlKeyEvent controlKey, bool controlInState) {
  switch (controlKey) {
    case ControlKeyEvent::pressed: return true;
    case ControlKeyEvent::released: return false;
    case ControlKeyEvent::none: break;
  }
  return controlInState;
}

std::optional<AppKeyboardShortcutAction> mouseButtonAction(unsigned button) {
  if (button == 8) return AppKeyboardShortcutAction{Kind::back};
  if (button == 9) return AppKeyboardShortcutAction{Kind::forward};
  return std::nullopt;
}

// The switch has no default, so a compiler can warn when a new kind lacks a name; the empty result
// is for a value outside the enum.
std::string_view windowActionName(Kind kind) {
  switch (kind) {
    case Kind::favoriteFolder: return "open-folder";
    case Kind::seekVideo: return "seek-video";
    case Kind::toggleSidebar: return "toggle-sidebar";
    case Kind::focusSearch: return "focus-search";
    case Kind::home: return "go-home";
    case Kind::channelUpdates: return "channel-updates";
    case Kind::keyboardShortcuts: return "keyboard-shortcuts";
    case Kind::lastFavoriteFolder: return "open-last-folder";
    case Kind::back: return "go-back";
    case Kind::forward: return "go-forward";
    case Kind::refresh: return "refresh";
    case Kind::newFavoriteFolder: return "new-folder";
    case Kind::settings: return "settings";
    case Kind::saveVideo: return "save-video";
    case Kind::theaterMode: return "cycle-display-mode";
    case Kind::toggleTheaterMode: return "toggle-theater-mode";
    case Kind::cacheVideo: return "cache-video";
    case Kind::muteVideo: return "mute-video";
    case Kind::captions: return "captions";
    case Kind::pictureInPicture: return "picture-in-picture";
  }
  return "";
}

// The value itself cannot tell, as folder 0 is a real parameter and also the default of kinds that
// have none. A new kind that carries a value must be added here.
bool windowActionTakesValue(Kind kind) { return kind == Kind::favoriteFolder || kind == Kind::seekVideo; }

}  // namespace Nimbrel::Window
