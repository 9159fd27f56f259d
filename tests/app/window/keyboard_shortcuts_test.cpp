/*
 * Checks the mapping from input to window actions: key presses through `shortcutAction`, Ctrl's
 * held state through `commandHeldAfter`, mouse buttons through `mouseButtonAction`, and the name
 * and parameter of the GIO action behind each kind. The functions are called directly with
 * hand-made values, so neither a window nor a display is needed. The small builders at the top
 * make the key presses, and the table lists each press with the action it should give, or none.
 */
#include "app/window/keyboard_shortcuts.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <set>

using namespace Nimbrel::Window;
using Kind = AppKeyboardShortcutAction::Kind;

namespace {

// One row of the table; `name` is printed when the row fails, and an empty `action` means that the
// press is left alone.
struct KeyCase {
  std::string name;
  KeyPress press;
  bool hasVideoDetail;
  std::optional<AppKeyboardShortcutAction> action;
};

// Sets both character fields to `key` as given, so `ctrl("F")` stands for a capital that arrives
// without Shift, as with Caps Lock.
KeyPress ctrl(const std::string& key) {
  KeyPress p;
  p.charactersIgnoringModifiers = key;
  p.characters = key;
  p.ctrl = true;
  return p;
}

KeyPress plain(const std::string& key) {
  KeyPress p;
  p.charactersIgnoringModifiers = key;
  p.characters = key;
  return p;
}

// Works on a copy, so a shared press such as `left` or `question` can be varied in several rows
// without affecting the others.
template <class F>
KeyPress with(KeyPress p, F change) {
  change(p);
  return p;
}

// Returns an optional so that it can stand in the same column as `none` and be compared directly
// with what the functions under test return.
std::optional<AppKeyboardShortcutAction> act(Kind kind, std::int64_t value = 0) {
  return AppKeyboardShortcutAction{kind, value};
}

TEST(KeyboardShortcuts, EveryKeyOfTheTable) {
  const auto none = std::nullopt;
  // Arrow presses carry no characters, only the `arrow` field.
  const KeyPress left = with(KeyPress{}, [](KeyPress& p) { p.arrow = KeyPress::Arrow::left; });
  const KeyPress right = with(KeyPress{}, [](KeyPress& p) { p.arrow = KeyPress::Arrow::right; });
  // A question mark arrives as the `/` key with Shift. It is the one press with Shift in the table
  // that gives an action; Shift+H, Shift+Ctrl+B and Shift+Alt+Left give none.
  const KeyPress question = with(plain("/"), [](KeyPress& p) {
    p.shift = true;
    p.characters = "?";
  });
  // Rows that look alike differ in one condition. Ctrl with a digit from 2 to 8 opens the folder
  // at that digit minus 2, so Ctrl+8 gives 6, while Ctrl+9 means the last folder whatever their
  // number. Single letters for the player need a video, and text focus silences plain keys but not
  // Alt with an arrow. A repeat from a held key gives nothing. A plain arrow seeks 5 either way,
  // and with Alt it moves through the history instead.
  const std::vector<KeyCase> cases{
      {"Ctrl+1", ctrl("1"), false, act(Kind::home)},
      {"Ctrl+2", ctrl("2"), false, act(Kind::favoriteFolder, 0)},
      {"Ctrl+8", ctrl("8"), false, act(Kind::favoriteFolder, 6)},
      {"Ctrl+9", ctrl("9"), false, act(Kind::lastFavoriteFolder)},
      {"Ctrl+0", ctrl("0"), false, none},
      {"Ctrl+K", ctrl("k"), false, act(Kind::focusSearch)},
      {"Ctrl+F", ctrl("F"), true, act(Kind::focusSearch)},
      {"Ctrl+B", ctrl("b"), false, act(Kind::toggleSidebar)},
      {"Ctrl+[", ctrl("["), false, act(Kind::back)},
      {"Ctrl+]", ctrl("]"), false, act(Kind::forward)},
      {"Ctrl+N", ctrl("n"), false, act(Kind::newFavoriteFolder)},
      {"Ctrl+,", ctrl(","), false, act(Kind::settings)},
      {"Ctrl+Q, unlisted", ctrl("q"), false, none},
      {"Ctrl without a character", with(ctrl("x"), [](KeyPress& p) { p.charactersIgnoringModifiers.reset(); }), false,
       none},
      {"Shift+Ctrl+B", with(ctrl("b"), [](KeyPress& p) { p.shift = true; }), false, none},
      {"Ctrl+Alt+1", with(ctrl("1"), [](KeyPress& p) { p.alt = true; }), false, none},
      {"?", question, false, act(Kind::keyboardShortcuts)},
      {"/", plain("/"), false, act(Kind::keyboardShortcuts)},
      {"? in a text field", with(question, [](KeyPress& p) { p.textHasFocus = true; }), false, none},
      {"[", plain("["), false, act(Kind::toggleSidebar)},
      {"[ with a video", plain("["), true, act(Kind::toggleSidebar)},
      {"h", plain("h"), false, act(Kind::home)},
      {"r", plain("r"), false, act(Kind::refresh)},
      {"u", plain("u"), false, act(Kind::channelUpdates)},
      {"H with Caps Lock", plain("H"), false, act(Kind::home)},
      {"Shift+H", with(plain("h"), [](KeyPress& p) { p.shift = true; }), false, none},
      {"b without a video", plain("b"), false, none},
      {"b", plain("b"), true, act(Kind::saveVideo)},
      {"s", plain("s"), true, act(Kind::saveVideo)},
      {"f", plain("f"), true, act(Kind::theaterMode)},
      {"f without a video", plain("f"), false, none},
      {"f in the search field", with(plain("f"), [](KeyPress& p) { p.textHasFocus = true; }), true, none},
      {"t", plain("t"), true, act(Kind::toggleTheaterMode)},
      {"d", plain("d"), true, act(Kind::cacheVideo)},
      {"m", plain("m"), true, act(Kind::muteVideo)},
      {"c", plain("c"), true, act(Kind::captions)},
      {"p", plain("p"), true, act(Kind::pictureInPicture)},
      {"p without a video", plain("p"), false, none},
      {"left", left, true, act(Kind::seekVideo, -5)},
      {"right", right, true, act(Kind::seekVideo, 5)},
      {"right without a video", right, false, none},
      {"held right", with(right, [](KeyPress& p) { p.isRepeat = true; }), true, none},
      {"held Ctrl+B", with(ctrl("b"), [](KeyPress& p) { p.isRepeat = true; }), false, none},
      {"Super+h", with(plain("h"), [](KeyPress& p) { p.super = true; }), false, none},
      {"x", plain("x"), true, none},
      {"Ctrl+R", ctrl("r"), false, act(Kind::refresh)},
      {"Ctrl+R with a video", ctrl("R"), true, act(Kind::refresh)},
      {"Alt+Left", with(left, [](KeyPress& p) { p.alt = true; }), false, act(Kind::back)},
      {"Alt+Right with a video", with(right, [](KeyPress& p) { p.alt = true; }), true, act(Kind::forward)},
      {"Alt+Left in the search field", with(left, [](KeyPress& p) { p.alt = p.textHasFocus = true; }), false,
       act(Kind::back)},
      {"Shift+Alt+Left", with(left, [](KeyPress& p) { p.alt = p.shift = true; }), false, none},
      {"held Alt+Left", with(left, [](KeyPress& p) { p.alt = p.isRepeat = true; }), false, none},
      {"F5", with(KeyPress{}, [](KeyPress& p) { p.f5 = true; }), true, act(Kind::refresh)},
      {"Ctrl+F5", with(KeyPress{}, [](KeyPress& p) { p.f5 = p.ctrl = true; }), false, none},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(shortcutAction(c.press, c.hasVideoDetail), c.action) << c.name;
}

// X11 reports Ctrl's own press without Ctrl in the state and its release with it; a Wayland
// desktop the other way round. Either way the badges show while Ctrl is down.
TEST(KeyboardShortcuts, CtrlIsHeldFromItsPressToItsRelease) {
  using Edge = ControlKeyEvent;
  struct HeldCase {
    const char* name;
    Edge edge;
    bool controlInState;
    bool held;
  };
  for (const HeldCase& c :
       {HeldCase{"X11 press", Edge::pressed, false, true}, HeldCase{"X11 release", Edge::released, true, false},
        HeldCase{"Wayland press", Edge::pressed, true, true}, HeldCase{"Wayland release", Edge::released, false, false},
        HeldCase{"another key with Ctrl down", Edge::none, true, true},
        HeldCase{"another key alone", Edge::none, false, false}})
    EXPECT_EQ(commandHeldAfter(c.edge, c.controlInState), c.held) << c.name;
}

TEST(KeyboardShortcuts, TheMouseSideButtonsGoBackAndForward) {
  // X11 and GTK number the side buttons 8 and 9, because 4 to 7 are taken by scrolling.
  EXPECT_EQ(mouseButtonAction(8), act(Kind::back));
  EXPECT_EQ(mouseButtonAction(9), act(Kind::forward));
  // The ordinary buttons, two scroll numbers and the first number past the side buttons must stay
  // without an action.
  for (unsigned button : {1u, 2u, 3u, 4u, 5u, 10u}) EXPECT_EQ(mouseButtonAction(button), std::nullopt) << button;
}

// Each kind runs a window action of its own, under a name GIO takes; only the two that carry a
// value take a parameter.
TEST(KeyboardShortcuts, EachKindHasAWindowActionOfItsOwn) {
  // Holds views, not copies, so the names have to come from storage that lives on after
  // `windowActionName` returns, such as string literals.
  std::set<std::string_view> names;
  // Walks the enumeration by number and relies on `pictureInPicture` being its last kind, with no
  // gaps before it. A kind added after it would not be checked until this bound is moved.
  for (int k = 0; k <= static_cast<int>(Kind::pictureInPicture); ++k) {
    const auto kind = static_cast<Kind>(k);
    const std::string_view name = windowActionName(kind);
    // GIO wants a null-terminated string, which a view does not promise; the temporary copy lives
    // until the call is over.
    EXPECT_TRUE(g_action_name_is_valid(std::string(name).c_str())) << k << " " << name;
    // `insert` reports false in `second` when the name is already there, which shows two kinds
    // sharing one action.
    EXPECT_TRUE(names.insert(name).second) << "two kinds run " << name;
    // The value is the folder's index or the seek distance; a new kind that carries one has to be
    // added to this condition.
    EXPECT_EQ(windowActionTakesValue(kind), kind == Kind::favoriteFolder || kind == Kind::seekVideo) << name;
  }
  // GtkApplicationWindow's own action.
  EXPECT_FALSE(names.contains("show-menubar"));
}

}  // namespace
