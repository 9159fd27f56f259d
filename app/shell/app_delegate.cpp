/*
 * Connects the application's launch, notification clicks and end to the services, settings and
 * notices it was given. Launch runs the registration hook and then watches two signals, which only
 * ask for a quit; the services stop later, in applicationWillTerminate(). A clicked notification
 * leaves its video id in the settings before an idle callback posts the notice, so a receiver can
 * read the id there.
 */
#include "app/shell/app_delegate.hpp"

#include "app/platform/notice_center.hpp"
#include "app/platform/settings_table.hpp"
#include "app/shell/desktop_entry.hpp"
#include "app/supervisor/runtime_layout.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/browser_native_host_registration.hpp"
#include "lib/files/xdg_folders.hpp"

#include <glib.h>

#include <csignal>

namespace Nimbrel {

AppDelegate::AppDelegate(LocalServiceManager& services, Hooks hooks, NoticeCenter& notices,
                         Platform::UserDefaults& defaults)
    : services_(services), hooks_(std::move(hooks)), notices_(notices), defaults_(defaults) {
  // applicationDidFinishLaunching() calls this hook without testing it, so it must be filled here.
  if (!hooks_.registerHost) hooks_.registerHost = registerWithTheDesktop;
}

AppDelegate::~AppDelegate() { *alive_ = false; }

void AppDelegate::applicationDidFinishLaunching() {
  hooks_.registerHost();
  for (const int signal : {SIGTERM, SIGINT}) {
    terminationSources_.push_back(std::make_unique<Platform::SignalWatch>(signal, [this] {
      if (hooks_.terminate) hooks_.terminate();
    }));
  }
}

void AppDelegate::applicationWillTerminate() {
  // Several ways of quitting can end here; the flag lets this delegate stop the services once.
  if (terminated_) return;
  terminated_ = true;
  services_.stop();
}

bool AppDelegate::didReceiveNotificationResponse(const std::optional<std::string>& videoID) {
  if (!videoID || !Orvel::Bridge::BrowserBridgeRequest::validVideoID(*videoID)) return false;
  defaults_.set(Platform::Settings::pendingChannelNotificationVideoID.key, *videoID);
  struct Pending {
    std::weak_ptr<bool> alive;
    AppDelegate* self;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* pending = static_cast<Pending*>(data);
        // The weak pointer expires with the delegate, so self is used only while it still exists.
        if (pending->alive.expired()) return G_SOURCE_REMOVE;
        if (pending->self->hooks_.activate) pending->self->hooks_.activate();
        pending->self->notices_.openChannelUpdateVideo.post();
        return G_SOURCE_REMOVE;
      },
      new Pending{alive_, this}, [](gpointer data) { delete static_cast<Pending*>(data); });
  return true;
}

void AppDelegate::registerWithTheDesktop() {
  const std::optional<std::filesystem::path> resources = applicationResourceFolder();
  std::error_code ec;
  // The link names the running binary whatever the working folder or the name it was started by.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!resources || ec) return;
  const std::filesystem::path host = executable.parent_path() / "OrvelBrowserBridge";
  if (!std::filesystem::exists(host, ec)) return;
  try {
    Orvel::Bridge::BrowserNativeHostRegistration::install(host, Files::XdgFolders::config_home());
  } catch (const std::exception& error) {
    g_warning("Nimbrel browser connection registration failed: %s", error.what());
  }
  // A separate try, so that a failed browser registration does not keep the desktop entry from
  // being written.
  try {
    DesktopEntry::install(executable, *resources);
  } catch (const std::exception& error) {
    g_warning("DesktopEntry: the desktop entry could not be installed: %s", error.what());
  }
}

}  // namespace Nimbrel
