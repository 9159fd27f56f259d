/*
 * Delays the badges behind a timer that any change of the key or a reset makes void, and works out
 * which digits a folder carries.
 */
#include "app/window/shortcut_hints.hpp"

namespace Nimbrel::Window {

void SidebarShortcutHintController::setCommandHeld(bool held, const std::function<bool()>& allowsHints) {
  // On release `allowsHints` is not asked at all.
  const bool target = held && allowsHints();
  if (target == isCommandHeld_) return;
  isCommandHeld_ = target;
  ++generation_;
  pendingShow_.cancel();
  if (!target) {
    setVisible(false);
    return;
  }
  // The callback compares this number with the current one, so a showing scheduled before a later
  // change does nothing.
  const std::int64_t scheduled = generation_;
  pendingShow_ = timers_.after(kShowDelay, [this, scheduled, allowsHints] {
    if (generation_ != scheduled || !isCommandHeld_ || !allowsHints()) return;
    setVisible(true);
  });
}

void SidebarShortcutHintController::reset() {
  ++generation_;
  pendingShow_.cancel();
  isCommandHeld_ = false;
  setVisible(false);
}

void SidebarShortcutHintController::setVisible(bool visible) {
  if (isVisible_ == visible) return;
  isVisible_ = visible;
  visibilityChanged.emit();
}

namespace SidebarShortcutHints {

std::vector<std::string> labels(std::ptrdiff_t index, std::ptrdiff_t count) {
  std::vector<std::string> result;
  if (index < 0 || index >= count) return result;
  // Index 0 gives "2" and index 6 gives "8". Of nine folders the last, index 8, gets "9"; of
  // eight, index 7 gets none.
  if (index <= 6) result.push_back(std::to_string(index + 2));
  if (count > 8 && index == count - 1) result.push_back("9");
  return result;
}

}  // namespace SidebarShortcutHints

}  // namespace Nimbrel::Window
