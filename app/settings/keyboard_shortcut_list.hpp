#pragma once
// What the keyboard-shortcuts sheet lists: three titled sections of shortcuts, each with one or
// more alternative keys. It documents the keys only; the main window and the video detail page
// handle them. Titles are looked up in the interface language whenever the list is built; key
// labels are the same in every language, except the Space key's. The command key of these
// shortcuts is Ctrl on this desktop, written "Ctrl+K" as in the window's own tooltips.
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Settings {

struct KeyboardShortcutItem {
  std::string title;
  // Each an alternative key or chord, as displayed ("⌘ K").
  std::vector<std::string> keys;

  bool operator==(const KeyboardShortcutItem&) const = default;
};

struct KeyboardShortcutSection {
  std::string title;
  std::vector<KeyboardShortcutItem> items;

  bool operator==(const KeyboardShortcutSection&) const = default;
};

// Navigation, favourites and video playback, in the current interface language.
std::vector<KeyboardShortcutSection> keyboardShortcutSections();

// The item's keys as GtkShortcutsShortcut accelerators ("<Control>k <Control>f",
// "<Control>2...<Control>8"); none when a key has no such name.
std::optional<std::string> gtkAccelerators(const KeyboardShortcutItem& item);

}  // namespace Nimbrel::Settings
