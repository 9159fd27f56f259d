/*
 * Styles a window in two passes: applyStyle() acts at once and queues an idle callback that
 * repeats the window settings and adds the toolbar material. The full-screen handlers add and
 * remove the window's identity in the shared set, which isSettled() reads before either pass
 * touches the window. A "will" notice therefore needs its "did" or close notice, or the window
 * stays unsettled.
 */
#include "app/settings/window_chrome.hpp"

#include <glib.h>

namespace Nimbrel {

WindowFullScreenState& WindowFullScreenState::shared() {
  static WindowFullScreenState state;
  return state;
}

namespace StandardWindowChrome {

Rgba chromeBackground(bool dark) {
  const std::uint8_t grey = dark ? 30 : 245;
  return {grey, grey, grey, 1};
}

bool isSettled(const ChromeWindow& window) {
  return !window.isFullScreen() && !WindowFullScreenState::shared().transitioningWindowIDs.contains(window.identity());
}

void apply(ChromeWindow& window) {
  if (!isSettled(window)) return;
  window.applyWindowStyle();
}

void applyToolbarMaterial(ChromeWindow& window, bool dark) {
  if (!isSettled(window)) return;
  window.applyToolbarMaterial(dark);
}

}  // namespace StandardWindowChrome

ChromeView::ChromeView(bool dark) : dark_(dark), self_(std::make_shared<ChromeView*>(this)) {}

// A queued idle callback can outlive the view; it holds self_ weakly, so it then finds nothing and
// returns without touching freed memory.
ChromeView::~ChromeView() { *self_ = nullptr; }

void ChromeView::update(bool dark) {
  const bool changed = dark != dark_;
  dark_ = dark;
  // hasAppliedStyle_ stays false while applyStyle() is refused, so a later call with the same
  // value tries again.
  if (changed || !hasAppliedStyle_) applyStyle();
}

void ChromeView::moveToWindow(ChromeWindow* window) {
  window_ = window;
  if (window_) applyStyle();
}

void ChromeView::willEnterOrExitFullScreen() {
  if (window_) WindowFullScreenState::shared().transitioningWindowIDs.insert(window_->identity());
}

void ChromeView::didEnterFullScreen() {
  if (window_) WindowFullScreenState::shared().transitioningWindowIDs.erase(window_->identity());
}

void ChromeView::didExitFullScreen() {
  if (!window_) return;
  // Erased first, because isSettled() would otherwise still refuse the applyStyle() below.
  WindowFullScreenState::shared().transitioningWindowIDs.erase(window_->identity());
  applyStyle();
}

void ChromeView::willClose() {
  if (window_) WindowFullScreenState::shared().transitioningWindowIDs.erase(window_->identity());
}

void ChromeView::applyStyle() {
  if (!window_ || !StandardWindowChrome::isSettled(*window_)) return;
  hasAppliedStyle_ = true;
  StandardWindowChrome::apply(*window_);
  window_->setChromeBackground(dark_);
  scheduleDeferredApply();
}

void ChromeView::scheduleDeferredApply() {
  // Several applyStyle() calls before the loop is idle share one callback, which reads dark_ as it
  // runs and so uses the latest appearance.
  if (deferredApplyQueued_) return;
  deferredApplyQueued_ = true;
  struct Pending {
    std::weak_ptr<ChromeView*> view;
    ChromeWindow* window;
  };
  auto* pending = new Pending{self_, window_};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        const auto* p = static_cast<Pending*>(data);
        const std::shared_ptr<ChromeView*> alive = p->view.lock();
        ChromeView* view = alive ? *alive : nullptr;
        if (!view) return G_SOURCE_REMOVE;
        // Cleared before the early returns below, or no later pass could be queued.
        view->deferredApplyQueued_ = false;
        // The window is gone or is no longer the view's.
        if (!view->window_ || view->window_ != p->window) return G_SOURCE_REMOVE;
        if (!StandardWindowChrome::isSettled(*view->window_)) return G_SOURCE_REMOVE;
        StandardWindowChrome::apply(*view->window_);
        StandardWindowChrome::applyToolbarMaterial(*view->window_, view->dark_);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace Nimbrel
