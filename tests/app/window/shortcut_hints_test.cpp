#include "app/window/shortcut_hints.hpp"

#include "tests/app/window/manual_timers.hpp"

#include <gtest/gtest.h>

using namespace Nimbrel::Window;
using namespace std::chrono_literals;

namespace {

TEST(ShortcutHints, ShowAfterTheDelayOnlyWhileHeldAndAllowed) {
  NimbrelTest::ManualTimers timers;
  SidebarShortcutHintController hints(timers);
  bool allowed = true;
  const auto allows = [&] { return allowed; };
  int changes = 0;
  hints.visibilityChanged.connect([&] { ++changes; });

  // A quick press shows nothing.
  hints.setCommandHeld(true, allows);
  timers.advance(150ms);
  hints.setCommandHeld(false, allows);
  timers.advance(1s);
  EXPECT_FALSE(hints.isVisible());

  // Press, release and press again: 0.2 s from the second press.
  hints.setCommandHeld(true, allows);
  timers.advance(100ms);
  hints.setCommandHeld(false, allows);
  hints.setCommandHeld(true, allows);
  timers.advance(199ms);
  EXPECT_FALSE(hints.isVisible());
  timers.advance(1ms);
  EXPECT_TRUE(hints.isVisible());
  // A repeated report keeps them; the search field taking the focus hides them at once.
  hints.setCommandHeld(true, allows);
  EXPECT_TRUE(hints.isVisible());
  hints.reset();
  EXPECT_FALSE(hints.isVisible());
  EXPECT_EQ(changes, 2);

  // Held while the search field has the focus: none.
  allowed = false;
  hints.setCommandHeld(true, allows);
  timers.advance(1s);
  EXPECT_FALSE(hints.isVisible());
  // Allowed on the press but not when the delay ends: held, hidden.
  allowed = true;
  hints.setCommandHeld(true, allows);
  allowed = false;
  timers.advance(1s);
  EXPECT_FALSE(hints.isVisible());
  EXPECT_TRUE(hints.isCommandHeld());
}

TEST(ShortcutHints, LabelsOfTheFolderRows) {
  using SidebarShortcutHints::labels;
  using L = std::vector<std::string>;
  EXPECT_EQ(labels(0, 3), L{"2"});
  EXPECT_EQ(labels(2, 3), L{"4"});
  EXPECT_EQ(labels(6, 8), L{"8"});
  EXPECT_EQ(labels(7, 8), L{});
  EXPECT_EQ(labels(6, 10), L{"8"});
  EXPECT_EQ(labels(7, 10), L{});
  EXPECT_EQ(labels(8, 10), L{});
  EXPECT_EQ(labels(9, 10), L{"9"});
  EXPECT_EQ(labels(6, 7), L{"8"});
  EXPECT_EQ(labels(-1, 3), L{});
  EXPECT_EQ(labels(3, 3), L{});
}

}  // namespace
