/*
 * Drives a navigation history through visits, steps, replacements and searches, and compares its
 * entry list and current index after them. Most tests first bring a history to a chosen position
 * with historyOf(), then make the call under test. The destinations H, A, B and C are shared
 * constants that differ from each other, so an expected list shows exactly which entries were
 * kept, cut off or folded.
 */
#include "app/window/navigation_history.hpp"

#include <gtest/gtest.h>

using Nimbrel::Window::AppDestination;
using Nimbrel::Window::AppNavigationHistory;

namespace {

const AppDestination H = AppDestination::home();
const AppDestination A = AppDestination::folder("A0000000-0000-0000-0000-000000000000");
const AppDestination B = AppDestination::page("http://127.0.0.1:38473/watch?v=dQw4w9WgXcQ");
const AppDestination C = AppDestination::page("http://127.0.0.1:38473/search?q=cats");

// A history holding `entries` (no two equal neighbours) with `index` current, built through
// visits and steps only.
AppNavigationHistory historyOf(const std::vector<AppDestination>& entries, std::ptrdiff_t index) {
  AppNavigationHistory history;
  // Starts at 1 because a new history already holds home; `entries` must therefore begin with H.
  for (std::size_t i = 1; i < entries.size(); ++i) history.visit(entries[i]);
  while (history.index() > index) history.stepBackward();
  // Two equal neighbours would be caught here, since visiting the current entry adds nothing.
  EXPECT_EQ(history.entries(), entries);
  return history;
}

TEST(NavigationHistory, StartsAtHomeWithNothingToStepTo) {
  AppNavigationHistory history;
  EXPECT_EQ(history.entries(), std::vector{H});
  EXPECT_FALSE(history.canStepBackward());
  EXPECT_FALSE(history.canStepForward());
  EXPECT_EQ(history.stepBackward(), std::nullopt);
  EXPECT_EQ(history.stepForward(), std::nullopt);
  history.visit(H);
  EXPECT_EQ(history, AppNavigationHistory());
}

TEST(NavigationHistory, VisitKeepsTheCurrentEntryAndCutsOffTheForwardOnes) {
  AppNavigationHistory history = historyOf({H, A, B}, 1);
  // A is already current, so B ahead of it survives; a visit to C from the same place replaces B.
  history.visit(A);
  EXPECT_EQ(history.entries(), (std::vector{H, A, B}));
  EXPECT_EQ(history.index(), 1);
  history.visit(C);
  EXPECT_EQ(history.entries(), (std::vector{H, A, C}));
  EXPECT_EQ(history.index(), 2);

  // Only the current entry is compared with the visited one: the H at index 0 does not stop a
  // second H from being added.
  AppNavigationHistory again = historyOf({H, A}, 1);
  again.visit(H);
  EXPECT_EQ(again.entries(), (std::vector{H, A, H}));
  EXPECT_EQ(again.index(), 2);
}

// One call of replaceCurrent(from, with) on `entries` at `index`; `replaced` is its expected
// return value, false when `from` is not the current entry.
struct ReplaceCase {
  std::string name;
  std::vector<AppDestination> entries;
  std::ptrdiff_t index;
  AppDestination from, with;
  bool replaced;
  std::vector<AppDestination> after;
  std::ptrdiff_t indexAfter;
};

// Folding can move the index. In {H, B, A, B} at 2, putting B for A gives H, B, B, B, which folds
// to {H, B} with index 1. Folding into a later neighbour leaves the index alone: {H, A, B} at 1
// becomes {H, B}, still at 1.
TEST(NavigationHistory, ReplaceCurrentFoldsEqualNeighbours) {
  const std::vector<ReplaceCase> cases{
      {"not current, though elsewhere", {H, A, B}, 2, A, C, false, {H, A, B}, 2},
      {"plain", {H, A, B}, 2, B, C, true, {H, A, C}, 2},
      {"into the earlier neighbour", {H, B, A, B}, 2, A, B, true, {H, B}, 1},
      {"into the earlier neighbour at the end", {H, A, B}, 2, B, A, true, {H, A}, 1},
      {"into the later neighbour", {H, A, B}, 1, A, B, true, {H, B}, 1},
  };
  for (const ReplaceCase& c : cases) {
    AppNavigationHistory history = historyOf(c.entries, c.index);
    EXPECT_EQ(history.replaceCurrent(c.from, c.with), c.replaced) << c.name;
    EXPECT_EQ(history.entries(), c.after) << c.name;
    EXPECT_EQ(history.index(), c.indexAfter) << c.name;
  }
}

TEST(NavigationHistory, MovesToTheNearestEqualEntry) {
  // The current entry is C, with A at 1, 3 and 5, so the nearest A is 3 going back and 5 going
  // forward.
  AppNavigationHistory history = historyOf({H, A, B, A, C, A}, 4);
  AppNavigationHistory back = history;
  EXPECT_TRUE(back.moveBackward(A));
  EXPECT_EQ(back.index(), 3);
  EXPECT_TRUE(history.moveForward(A));
  EXPECT_EQ(history.index(), 5);

  AppNavigationHistory two = historyOf({H, A}, 1);
  EXPECT_FALSE(two.moveForward(H));
  EXPECT_EQ(two.index(), 1);
  // The current entry itself counts as a match going backward, so the move succeeds without
  // changing the index.
  EXPECT_TRUE(two.moveBackward(A));
  EXPECT_EQ(two.index(), 1);

  AppNavigationHistory first = historyOf({H, A}, 0);
  EXPECT_TRUE(first.moveBackward(H));
  EXPECT_FALSE(first.moveBackward(A));
  EXPECT_EQ(first.index(), 0);
}

// Addresses are compared as text: an added parameter, a trailing slash, another parameter order or
// a percent-encoded letter makes a different page.
TEST(NavigationHistory, PagesCompareByTheirWholeAddress) {
  const std::vector<std::pair<std::string, std::string>> different{
      {"http://127.0.0.1:38473/watch?v=dQw4w9WgXcQ", "http://127.0.0.1:38473/watch?v=dQw4w9WgXcQ&t=30"},
      {"http://127.0.0.1:38473/channel/UC1", "http://127.0.0.1:38473/channel/UC1/"},
      {"http://127.0.0.1:38473/search?q=a&page=2", "http://127.0.0.1:38473/search?page=2&q=a"},
      {"http://127.0.0.1:38473/search?q=%41", "http://127.0.0.1:38473/search?q=A"},
  };
  for (const auto& [one, other] : different) {
    EXPECT_NE(AppDestination::page(one), AppDestination::page(other)) << one;
    AppNavigationHistory history;
    history.visit(AppDestination::page(one));
    history.visit(AppDestination::page(other));
    // Home and both pages; 2 would mean that the second visit was taken for the current page.
    EXPECT_EQ(history.entries().size(), 3u) << one;
  }
  EXPECT_NE(AppDestination::folder("X"), AppDestination::page("X"));
}

}  // namespace
