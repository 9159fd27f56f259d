/*
 * Turns the nullable pointers of a Services record into references, so that callers need no null
 * checks of their own. Each accessor hands its pointer and a readable name to present(), which
 * throws when the pointer is null. The fields logger and signed_in have no accessor: both may be
 * null, so their readers must test them.
 */
#include "server/base/process/services.hpp"

#include <stdexcept>
#include <string>

namespace Pavona::Process {

namespace {

// The name completes the message, as in "The server's services have no database pool", so it is
// given without an article.
template <class T>
T& present(T* service, const char* name) {
  if (!service) throw std::logic_error(std::string("The server's services have no ") + name);
  return *service;
}

}  // namespace

// Const protects the record's pointers, not what they point to: a const Services still hands out
// services that can be changed.
Pg::Pool& Services::database_pool() const { return present(database, "database pool"); }

Http::KeptAnswers& Services::answers() const { return present(kept_answers, "kept answers"); }

Videos::VideoMemory& Services::videos() const { return present(video_memory, "video memory"); }

Videos::KeptVideos& Services::kept_video_parts() const { return present(kept_videos, "kept video parts"); }

Statistics::InstanceStatistics& Services::instance_statistics() const {
  return present(statistics, "instance statistics");
}

std::vector<ChannelVideo>& Services::popular() const { return present(popular_videos, "popular videos"); }

InstanceList& Services::instance_list() const { return present(instances, "instance list"); }

Users::SignInThrottle& Services::throttle() const { return present(sign_in_throttle, "sign-in throttle"); }
Core::Turns& Services::uploads() const { return present(upload_turns, "upload turns"); }

Users::Captcha::PicturePool& Services::pictures() const { return present(captcha_pictures, "captcha pictures"); }

ListenerQueue& Services::listeners() const { return present(listener_queue, "listener queue"); }

NotificationQueue& Services::notifications() const { return present(notification_queue, "notification queue"); }

YtBackend::YoutubeConnectionPool& Services::platform_client_pool() const {
  return present(platform_pool, "platform pool");
}

YtBackend::YoutubeConnectionPool& Services::image_client_pool() const { return present(image_pool, "image pool"); }

YtBackend::CompanionPool& Services::companion_client_pool() const { return present(companion_pool, "companion pool"); }

}  // namespace Pavona::Process
