#pragma once
// What the windows take from the application beside its shell: the objects that need a display,
// made once by the application after GTK has started.
namespace Nimbrel {
class PlayerWebViewPool;
}

namespace Nimbrel::Views {

class Theme;

struct DisplayServices {
  Theme& theme;
  // The spare player web views the detail pages take.
  PlayerWebViewPool& players;
};

}  // namespace Nimbrel::Views
