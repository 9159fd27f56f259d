#pragma once
// The appearance of every window: the stored choice (system, light, dark) handed to
// libadwaita's style manager, and the native theme's style sheet for the appearance in
// effect, replaced whenever it changes.
#include <sigc++/signal.h>

namespace Nimbrel::Views {

class Theme {
 public:
  // Installs the style sheet on the default display; call once, after GTK is initialised.
  static Theme& shared();

  // Reads "appAppearance" again and applies it.
  void applyStoredAppearance();
  // Whether the dark appearance is in effect.
  bool dark() const;

  // After the appearance in effect changed.
  sigc::signal<void(bool dark)> darkChanged;

 private:
  Theme();
  void loadStyleSheet();

  struct Native;
  Native* native_;
  bool loadedDark_ = false;
  bool loaded_ = false;
};

}  // namespace Nimbrel::Views
