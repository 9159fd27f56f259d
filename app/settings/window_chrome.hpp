#pragma once
// The main window's chrome: a header bar with no separator lines and a flat grey background
// (30/255 in the dark appearance, 245/255 in the light one) that follows the appearance.
//
// ChromeView is the model behind the window's invisible chrome view. It imposes the chrome
// on its window when it first finds one, after every change of appearance and after the
// window leaves full screen, and once more on the next turn of the main loop, after the
// toolkit has finished its own set-up of the window. While the window is in full screen or on
// its way into or out of it, nothing is touched; WindowFullScreenState records which windows
// are in such a transition.
//
// Main thread only.
#include "app/settings/lumet_theme.hpp"

#include <cstdint>
#include <memory>
#include <set>

namespace Nimbrel {

class WindowFullScreenState {
 public:
  static WindowFullScreenState& shared();
  // The identities of the windows entering or leaving full screen now.
  std::set<std::uintptr_t> transitioningWindowIDs;
};

// What the chrome needs of a window; the views implement it over a GTK window.
class ChromeWindow {
 public:
  virtual ~ChromeWindow() = default;
  virtual std::uintptr_t identity() const = 0;
  virtual bool isFullScreen() const = 0;
  // The window settings: a standard title bar, title shown, no separators, not movable by
  // its background.
  virtual void applyWindowStyle() = 0;
  // The flat grey background for `dark`, written only when it differs from the current one.
  virtual void setChromeBackground(bool dark) = 0;
  // The header bar's own materials, hairlines hidden.
  virtual void applyToolbarMaterial(bool dark) = 0;
};

namespace StandardWindowChrome {

Rgba chromeBackground(bool dark);

// A window is settled when it is not in full screen and not in a full-screen transition.
bool isSettled(const ChromeWindow& window);

// The window settings, on a settled window.
void apply(ChromeWindow& window);
// The toolbar material, on a settled window.
void applyToolbarMaterial(ChromeWindow& window, bool dark);

}  // namespace StandardWindowChrome

class ChromeView {
 public:
  explicit ChromeView(bool dark);
  ~ChromeView();
  ChromeView(const ChromeView&) = delete;
  ChromeView& operator=(const ChromeView&) = delete;

  bool dark() const { return dark_; }
  bool hasAppliedStyle() const { return hasAppliedStyle_; }
  bool deferredApplyQueued() const { return deferredApplyQueued_; }

  // The environment's colour scheme: re-applies when it changed, or when nothing was
  // applied yet.
  void update(bool dark);
  // The view moved into `window` (nothing: out of any window). The window must outlive the
  // view or be moved away from first.
  void moveToWindow(ChromeWindow* window);

  // The window's full-screen notifications.
  void willEnterOrExitFullScreen();
  void didEnterFullScreen();
  void didExitFullScreen();
  void willClose();

  void applyStyle();

 private:
  void scheduleDeferredApply();

  bool dark_;
  bool hasAppliedStyle_ = false;
  bool deferredApplyQueued_ = false;
  ChromeWindow* window_ = nullptr;
  // Shared with the deferred apply, which holds it weakly.
  std::shared_ptr<ChromeView*> self_;
};

}  // namespace Nimbrel
