#pragma once
// The title bar's material follows the colour scheme: after every change of the scheme, when
// the sync moves into a window, and whenever that window is resized, becomes or stops being
// the active window, or leaves full screen. A resize applies the material at once and again
// on the next turn of the main loop; requests within one turn lead to one refresh. Nothing is
// applied while the window is in full screen or on its way into or out of it.
//
// Main thread only.
#include "app/window/window_timers.hpp"

namespace Nimbrel::Window {

// What the material is applied to; the views implement it over a GTK window.
class MaterialWindow {
 public:
  virtual ~MaterialWindow() = default;
  // Not in full screen and not on the way into or out of it.
  virtual bool isSettled() const = 0;
  // The title bar's material for `dark`; with `legacy`, the window's flat grey behind it too.
  virtual void applyToolbarMaterial(bool dark, bool legacy) = 0;
};

class ToolbarMaterialSync {
 public:
  // GTK's header bar is opaque: the flat grey title bar serves, with the window's grey.
  static constexpr bool kUsesLegacyTitlebarMaterial = true;

  explicit ToolbarMaterialSync(Timers& timers) : timers_(timers) {}
  ToolbarMaterialSync(const ToolbarMaterialSync&) = delete;
  ToolbarMaterialSync& operator=(const ToolbarMaterialSync&) = delete;

  bool dark() const { return dark_; }
  bool refreshQueued() const { return refreshQueued_; }

  // The colour scheme of the surroundings, on each of their updates.
  void update(bool dark);
  // Moved into `window` (none: out of any). The window must outlive the sync or be left first.
  void moveToWindow(MaterialWindow* window);
  // The window was resized, became or stopped being active, or left full screen.
  void windowDidResize();
  // One refresh on the next turn of the main loop, however often it is asked for in this one.
  void scheduleRefresh();
  void refresh();

 private:
  bool applies() const { return window_ && window_->isSettled(); }

  Timers& timers_;
  bool dark_ = false;
  bool refreshQueued_ = false;
  MaterialWindow* window_ = nullptr;
  TimerToken queued_;
};

}  // namespace Nimbrel::Window
