/*
 * Keeps the latest scheme and window and applies them through one queued refresh, which reads both
 * when it runs.
 */
#include "app/window/toolbar_material.hpp"

namespace Nimbrel::Window {

void ToolbarMaterialSync::update(bool dark) {
  dark_ = dark;
  scheduleRefresh();
}

void ToolbarMaterialSync::moveToWindow(MaterialWindow* window) {
  window_ = window;
  scheduleRefresh();
}

void ToolbarMaterialSync::windowDidResize() {
  if (!applies()) return;
  refresh();
  scheduleRefresh();
}

void ToolbarMaterialSync::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  // The token dies with the sync, and the refresh with it.
  queued_ = timers_.after(std::chrono::milliseconds(0), [this] {
    // Cleared first, so that a request made while the material is being applied queues another
    // refresh.
    refreshQueued_ = false;
    refresh();
  });
}

void ToolbarMaterialSync::refresh() {
  if (!applies()) return;
  window_->applyToolbarMaterial(dark_, kUsesLegacyTitlebarMaterial);
}

}  // namespace Nimbrel::Window
