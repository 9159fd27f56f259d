#pragma once
// What the window shell asks of the window that draws it: the pieces that need a display.
// The GTK window implements it; a test without a display gives stand-ins.
#include "app/player/video_detail_model.hpp"

#include <string>

namespace Nimbrel {
class BrowserModel;
class BrowserWebView;
}  // namespace Nimbrel

namespace Nimbrel::Shell {

class WindowSurfaces {
 public:
  virtual ~WindowSurfaces() = default;
  // The page host's web view, asked for once, when the first page opens (its processes start
  // only then). The window keeps it until pageHostEnds().
  virtual BrowserWebView& makePageWebView() = 0;
  // The page host made on that web view: the window hands the view's events to it.
  virtual void pageHostMade(BrowserModel& host) = 0;
  // Gives a detail page's services their player (`makePlayer`, the media relay).
  virtual void preparePlayer(VideoDetailModel::Services& services) = 0;
  // Builds the spare player web view ahead of the first video page (nothing when one is ready).
  virtual void prewarmPlayer() = 0;
  // Hands an address to the user's browser (or mail program).
  virtual void openExternally(const std::string& url) = 0;
  // Ends text editing in the window.
  virtual void resignSearchEditor() = 0;
};

}  // namespace Nimbrel::Shell
