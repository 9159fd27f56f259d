#pragma once
// The sidebar's shortcut badges: shown 0.2 s after Ctrl goes down in the main window while the
// toolbar search field does not have the focus, hidden at once when Ctrl goes up, the window
// stops being active, the search field takes the focus or the window goes away.
#include "app/window/window_timers.hpp"

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Nimbrel::Window {

class SidebarShortcutHintController {
 public:
  static constexpr std::chrono::milliseconds kShowDelay{200};

  explicit SidebarShortcutHintController(Timers& timers) : timers_(timers) {}

  bool isVisible() const { return isVisible_; }
  bool isCommandHeld() const { return isCommandHeld_; }
  // After every change of isVisible().
  sigc::signal<void()> visibilityChanged;

  // `allowsHints` is asked when the key goes down and again when the delay has passed.
  void setCommandHeld(bool held, const std::function<bool()>& allowsHints);
  void reset();

 private:
  void setVisible(bool visible);

  Timers& timers_;
  bool isVisible_ = false;
  bool isCommandHeld_ = false;
  std::int64_t generation_ = 0;
  TimerToken pendingShow_;
};

namespace SidebarShortcutHints {
// The badges of the folder at `index` of `count`: "2" to "8" on the first seven, "9" on the
// last one when there are more than eight.
std::vector<std::string> labels(std::ptrdiff_t index, std::ptrdiff_t count);
}  // namespace SidebarShortcutHints

}  // namespace Nimbrel::Window
