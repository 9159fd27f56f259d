/*
 * Checks when a toolbar material is applied to a window as the colour scheme, window size and
 * window itself change. Short event scripts drive the sync against a recording window, and manual
 * timers separate what is applied during the events from what is applied on the following turn.
 * The order matters: the immediate calls are compared and cleared before the clock is advanced.
 */
#include "app/window/toolbar_material.hpp"

#include "tests/app/window/manual_timers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Nimbrel::Window;
using namespace std::chrono_literals;

namespace {

// Records each application as text and lets a test choose what isSettled() answers.
struct FakeWindow final : MaterialWindow {
  bool settled = true;
  std::vector<std::string> applied;
  bool isSettled() const override { return settled; }
  void applyToolbarMaterial(bool dark, bool legacy) override {
    applied.push_back(std::string(dark ? "dark" : "light") + (legacy ? " legacy" : ""));
  }
};

using Applied = std::vector<std::string>;

TEST(ToolbarMaterial, FollowsTheColourSchemeOncePerTurn) {
  // `event` holds one or more events separated by semicolons, all sent before the timers run;
  // `now` is what they apply directly and `afterTurn` what the queued refresh adds.
  struct Step {
    std::string event;
    Applied now, afterTurn;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases{
      {"moving in applies on the next turn", {{"move", {}, {"light legacy"}}}},
      {"scheme changes within a turn collapse",
       {{"move", {}, {"light legacy"}}, {"dark;light;dark", {}, {"dark legacy"}}}},
      {"a resize applies at once and once more",
       {{"move", {}, {"light legacy"}}, {"dark", {}, {"dark legacy"}}, {"resize", {"dark legacy"}, {"dark legacy"}}}},
      {"two resizes in a turn: each at once, one after",
       {{"move", {}, {"light legacy"}}, {"resize;resize", {"light legacy", "light legacy"}, {"light legacy"}}}},
      {"nothing in full screen, the next resize applies",
       {{"move", {}, {"light legacy"}},
        {"fullscreen;dark;resize", {}, {}},
        {"settle;resize", {"dark legacy"}, {"dark legacy"}}}},
      {"nothing without a window", {{"dark;resize", {}, {}}}},
      {"nothing after leaving the window", {{"move;dark;leave", {}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NimbrelTest::ManualTimers timers;
    FakeWindow window;
    ToolbarMaterialSync sync(timers);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.event);
      window.applied.clear();
      // The closing semicolon lets the loop find the last event as well: "dark;light;dark" yields
      // three.
      std::string events = step.event + ";";
      for (std::size_t at = 0, end; (end = events.find(';', at)) != std::string::npos; at = end + 1) {
        const std::string event = events.substr(at, end - at);
        if (event == "move") sync.moveToWindow(&window);
        if (event == "leave") sync.moveToWindow(nullptr);
        if (event == "dark") sync.update(true);
        if (event == "light") sync.update(false);
        if (event == "resize") sync.windowDidResize();
        // Only the window's answer changes and the sync is not told, so it has to ask. A scheme
        // change made meanwhile is still remembered: "settle;resize" then applies dark.
        if (event == "fullscreen") window.settled = false;
        if (event == "settle") window.settled = true;
      }
      EXPECT_EQ(window.applied, step.now);
      window.applied.clear();
      // Time does not move, but callbacks queued with no delay fall due.
      timers.advance(0ms);
      EXPECT_FALSE(sync.refreshQueued());
      EXPECT_EQ(window.applied, step.afterTurn);
    }
  }
}

// The window and timers outlive the sync, so a refresh that survived its destruction would show up
// in `applied`.
TEST(ToolbarMaterial, AQueuedRefreshDiesWithTheSync) {
  NimbrelTest::ManualTimers timers;
  FakeWindow window;
  {
    ToolbarMaterialSync sync(timers);
    sync.moveToWindow(&window);
    sync.update(true);
    EXPECT_TRUE(sync.refreshQueued());
  }
  timers.advance(1s);
  EXPECT_TRUE(window.applied.empty());
}

}  // namespace
