#pragma once
// Channel updates as desktop notifications: the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus. The service asks no permission of its
// own, so the status is authorized while a service answers and denied while none does. A
// click on a notification (its default action) is reported with the video id it was posted
// with.
#include "app/library/channel_notifications.hpp"
#include "app/platform/glib_owners.hpp"

#include <gio/gio.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Nimbrel::Library {

class DesktopNotificationCenter : public SystemNotificationCenter {
 public:
  // On `connection`, or on the session bus reached at first use when none is given.
  explicit DesktopNotificationCenter(GDBusConnection* connection = nullptr);
  // The process's centre on the session bus: the one a store uses when it was given none,
  // and the one whose clicks the application follows.
  static const std::shared_ptr<DesktopNotificationCenter>& current();
  ~DesktopNotificationCenter() override;
  DesktopNotificationCenter(const DesktopNotificationCenter&) = delete;
  DesktopNotificationCenter& operator=(const DesktopNotificationCenter&) = delete;

  Platform::Task<NotificationAuthorization> authorizationStatus() override;
  Platform::Task<bool> requestAuthorization() override;
  Platform::Task<void> add(SystemNotificationRequest request) override;

  // The user clicked one of the notifications this centre posted: the video id it carries.
  sigc::signal<void(std::optional<std::string>)> clicked;

  // Notifications shown and not yet closed, by the service's id: what a click finds.
  std::size_t openCount() const { return videoIDs_.size(); }

 private:
  GDBusConnection* connection();
  Platform::Task<GVariant*> call(const char* method, GVariant* parameters, const char* replyType);
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer self);

  Platform::GObjectPtr<GDBusConnection> connection_;
  guint actionSubscription_ = 0;
  guint closedSubscription_ = 0;
  std::map<std::uint32_t, std::string> videoIDs_;
};

}  // namespace Nimbrel::Library
