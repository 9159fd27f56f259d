#pragma once
// The application delegate: what the application does when it has launched, when a system
// notification is clicked and when it ends. The views' application object calls it; every
// call runs on the main thread.
//
// Launch, in order: the browser host is registered with the browsers (and the desktop entry
// with the desktop), and SIGTERM and SIGINT become sources of the main loop that ask the application to quit through
// its normal path. Every quit (window closed, signal, menu) ends in applicationWillTerminate, which stops the local
// services.
#include "app/platform/signal_watch.hpp"
#include "app/platform/user_defaults.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel {

class NoticeCenter;

class AppDelegate {
 public:
  struct Hooks {
    // Asks the application to quit through its normal path.
    std::function<void()> terminate;
    // Brings the application's main window to the front.
    std::function<void()> activate;
    // Registers the browser host and the desktop entry; by default registerWithTheDesktop().
    std::function<void()> registerHost;
  };

  // `notices` takes the notice of a clicked notification.
  AppDelegate(LocalServiceManager& services, Hooks hooks, NoticeCenter& notices, Platform::UserDefaults& defaults);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  void applicationDidFinishLaunching();
  // Closing the main window ends the application.
  static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
  void applicationWillTerminate();

  // The user clicked a system notification whose "videoID" entry is `videoID` (nothing when
  // it has none or it is not a text). A valid video id is stored under
  // Platform::Settings::pendingChannelNotificationVideoID.key; then, on a later turn of the main loop, the
  // application comes to the front and the centre's openChannelUpdateVideo is posted. Anything
  // else is acknowledged and ignored. Returns whether the id was taken.
  bool didReceiveNotificationResponse(const std::optional<std::string>& videoID);

  bool hasTerminated() const { return terminated_; }
  std::size_t terminationSourceCount() const { return terminationSources_.size(); }

  // Registers the native-messaging host with the browsers and the desktop entry with the
  // desktop, when the application runs from its bundle (bin/ beside Resources/, with
  // OrvelBrowserBridge in bin/). Failures are only logged.
  static void registerWithTheDesktop();

 private:
  LocalServiceManager& services_;
  Hooks hooks_;
  NoticeCenter& notices_;
  Platform::UserDefaults& defaults_;
  std::vector<std::unique_ptr<Platform::SignalWatch>> terminationSources_;
  bool terminated_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Nimbrel
