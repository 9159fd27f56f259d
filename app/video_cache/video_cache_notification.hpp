#pragma once
// The desktop notification that tells the user a video is ready offline: "视频缓存完成" (in the
// interface language), the quality and size, the video's title; a click opens the video. Every
// completion is a notification of its own.
#include "app/library/channel_notifications.hpp"
#include "app/video_cache/video_cache_entry.hpp"

#include <memory>
#include <string>

namespace Nimbrel::VideoCacheNotification {

// "1080p · 12.3 MB": the height, a middle dot and the size in the desktop's file-size form.
std::string subtitle(const VideoCacheEntry& entry);

// The notification of `entry`, with the identifier "video-cache-completed-<id>-<UUID>".
Library::SystemNotificationRequest makeContent(const VideoCacheEntry& entry);

// Posts the notification through `center` (the desktop's when none is given), asking for
// permission first when it was never asked; a refusal or any failure posts nothing and is not
// reported.
Platform::Task<void> deliver(VideoCacheEntry entry,
                             std::shared_ptr<Library::SystemNotificationCenter> center = nullptr);

}  // namespace Nimbrel::VideoCacheNotification
