/*
 * Tests how a ChromeView carries light or dark over to its window, using a window that logs the
 * calls it gets. An update works in two steps: style and background at once, then style again and
 * the toolbar from an idle source on the next turn of the main loop. Full-screen changes hold this
 * back between the "will" and "did" calls, tracked by window identity in state shared by the
 * process. The tests therefore drive the loop by hand and clear the log after the setup.
 */
#include "app/settings/window_chrome.hpp"

#include "app/platform/main_loop_task.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Nimbrel;

namespace {

// A window that records what the chrome does to it.
class RecordingWindow : public ChromeWindow {
 public:
  // The address is unique just while the window lives. A later window can get the same one, which
  // is why an identity must not stay behind in the shared state.
  std::uintptr_t identity() const override { return reinterpret_cast<std::uintptr_t>(this); }
  bool isFullScreen() const override { return fullScreen; }
  void applyWindowStyle() override { calls.push_back("style"); }
  void setChromeBackground(bool dark) override {
    calls.push_back(dark ? "background dark" : "background light");
    background = StandardWindowChrome::chromeBackground(dark);
  }
  void applyToolbarMaterial(bool dark) override { calls.push_back(dark ? "toolbar dark" : "toolbar light"); }

  // Set by the tests by hand, together with the will and did calls, since no real window system
  // changes it.
  bool fullScreen = false;
  Rgba background;
  std::vector<std::string> calls;
};

// Runs the main loop until the idle sources queued so far have run.
void nextTurn() {
  bool done = false;
  // GLib runs idle sources of higher priority first, so by the time this low one runs, those
  // already queued have had their turn.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer d) -> gboolean {
        *static_cast<bool*>(d) = true;
        // The source must run once and go, because it writes to a local variable of this function.
        return G_SOURCE_REMOVE;
      },
      &done, nullptr);
  Platform::iterateMainLoopUntil([&] { return done; });
}

TEST(WindowChrome, ChromeGreyFollowsTheAppearance) {
  EXPECT_EQ(StandardWindowChrome::chromeBackground(true), (Rgba{30, 30, 30, 1}));
  EXPECT_EQ(StandardWindowChrome::chromeBackground(false), (Rgba{245, 245, 245, 1}));
}

TEST(WindowChrome, SwitchingToDarkSetsTheBackgroundAtOnceAndTheToolbarOnTheNextTurn) {
  RecordingWindow window;
  ChromeView view(false);
  view.moveToWindow(&window);
  // Lets the work queued by moveToWindow run, so that after the clear the log holds the effects of
  // update alone.
  nextTurn();
  window.calls.clear();
  view.update(true);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"style", "background dark"}));
  nextTurn();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"style", "background dark", "style", "toolbar dark"}));
}

TEST(WindowChrome, ManyUpdatesInOneTurnScheduleOneDeferredApply) {
  RecordingWindow window;
  ChromeView view(false);
  view.moveToWindow(&window);
  // The values run true, false, true, false, true. The last one is dark, and the single deferred
  // apply uses it.
  for (int i = 0; i < 5; ++i) view.update(i % 2 == 0);
  EXPECT_TRUE(view.deferredApplyQueued());
  nextTurn();
  EXPECT_FALSE(view.deferredApplyQueued());
  EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "toolbar dark"), 1);
}

TEST(WindowChrome, NothingChangesInFullScreenUntilItEnds) {
  RecordingWindow window;
  ChromeView view(false);
  view.moveToWindow(&window);
  nextTurn();
  view.willEnterOrExitFullScreen();
  window.fullScreen = true;
  view.didEnterFullScreen();
  window.calls.clear();
  view.update(true);
  nextTurn();
  EXPECT_TRUE(window.calls.empty());
  // The background is still the light one from before full screen.
  EXPECT_EQ(window.background, StandardWindowChrome::chromeBackground(false));
  view.willEnterOrExitFullScreen();
  window.fullScreen = false;
  view.update(true);
  EXPECT_TRUE(window.calls.empty()) << "still in the transition";
  view.didExitFullScreen();
  // Leaving full screen applies the held-back dark background directly, with no turn of the loop
  // in between.
  EXPECT_EQ(window.background, StandardWindowChrome::chromeBackground(true));
}

TEST(WindowChrome, AWindowClosedInATransitionLeavesNoIdentityBehind) {
  RecordingWindow window;
  ChromeView view(false);
  view.moveToWindow(&window);
  view.willEnterOrExitFullScreen();
  EXPECT_TRUE(WindowFullScreenState::shared().transitioningWindowIDs.contains(window.identity()));
  view.willClose();
  EXPECT_FALSE(WindowFullScreenState::shared().transitioningWindowIDs.contains(window.identity()));
}

TEST(WindowChrome, ADeferredApplyForAWindowTheViewLeftDoesNothing) {
  RecordingWindow first, second;
  ChromeView view(false);
  view.moveToWindow(&first);
  first.calls.clear();
  // The move comes before the loop has run, so whatever was queued for the first window is still
  // pending when the view leaves it.
  view.moveToWindow(&second);
  nextTurn();
  EXPECT_TRUE(first.calls.empty());
}

}  // namespace
