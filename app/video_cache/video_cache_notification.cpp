/*
 * Builds the text of a finished cache entry and posts it; the text is put together only after the
 * permission check has passed, so a refusal ends before makeContent runs.
 */
#include "app/video_cache/video_cache_notification.hpp"

#include "app/library/desktop_notification_center.hpp"
#include "app/library/library_files.hpp"
#include "app/translations/l10n.hpp"

#include <glib.h>

namespace Nimbrel::VideoCacheNotification {

std::string subtitle(const VideoCacheEntry& entry) {
  // A negative count is raised to 0 before the cast, since -1 as an unsigned 64-bit number would
  // be shown as about 18 exabytes.
  char* size = g_format_size(static_cast<guint64>(std::max<std::int64_t>(entry.byteCount, 0)));
  std::string text = std::to_string(entry.qualityHeight) + "p \u00B7 " + size;
  g_free(size);
  return text;
}

Library::SystemNotificationRequest makeContent(const VideoCacheEntry& entry) {
  Library::SystemNotificationRequest request;
  request.identifier = "video-cache-completed-" + entry.videoID + "-" + Library::newUUID();
  request.title = L10n::t("视频缓存完成");
  // The desktop service has no subtitle line: it leads the body.
  request.body = subtitle(entry) + "\n" + entry.title;
  request.videoID = entry.videoID;
  return request;
}

// Both parameters are taken by value because the coroutine goes on using them after its
// suspensions, when a caller's own objects may be gone.
Platform::Task<void> deliver(VideoCacheEntry entry, std::shared_ptr<Library::SystemNotificationCenter> center) {
  if (!center) center = Library::DesktopNotificationCenter::current();
  try {
    Library::NotificationAuthorization status = co_await center->authorizationStatus();
    if (status == Library::NotificationAuthorization::notDetermined) {
      const bool granted = co_await center->requestAuthorization();
      if (!granted) co_return;
      // Read again after a grant: the local still holds notDetermined, which would fail the check
      // below.
      status = co_await center->authorizationStatus();
    }
    if (status != Library::NotificationAuthorization::authorized &&
        status != Library::NotificationAuthorization::provisional)
      co_return;
    co_await center->add(makeContent(entry));
  } catch (...) {
    // The entry is complete whether or not the user is told.
  }
}

}  // namespace Nimbrel::VideoCacheNotification
