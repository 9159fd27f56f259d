#pragma once
// The server's services: what the start-up builds once and hands to those who use it, the route
// actions through the request's context (Http::Context::services) and the jobs at their
// registration, in place of process-wide values. Tests build one of their own with what their
// routes use. The record does not own what it points to: the start-up's services last as long
// as the process, a test's as long as its server. The few plain values it holds are copies the
// start-up makes of what it worked out.
#include <memory>
#include <string>
#include <vector>

#include "server/base/process/instance_list.hpp"
#include "server/base/process/video_notification.hpp"

namespace Pavona {
class LogHandler;
struct ChannelVideo;
}  // namespace Pavona
namespace Pavona::Core {
template <class T>
class ResourcePool;
class Turns;
}  // namespace Pavona::Core
namespace Pavona::Pg {
class Pool;
}
namespace Pavona::Http {
class KeptAnswers;
}
namespace Pavona::Statistics {
class InstanceStatistics;
}
namespace Pavona::Users {
class SignInThrottle;
class SignedInMemory;
}  // namespace Pavona::Users
namespace Pavona::Users::Captcha {
class PicturePool;
}
namespace Pavona::Videos {
class KeptVideos;
struct VideoMemory;
}  // namespace Pavona::Videos
namespace Pavona::YtBackend {
class YoutubeConnectionPool;
struct CompanionWrapper;
using CompanionPool = Core::ResourcePool<CompanionWrapper>;
}  // namespace Pavona::YtBackend

namespace Pavona::Process {

struct Services {
  Pg::Pool* database = nullptr;
  // The kept answers of the home, watch and embed pages and of the video JSON.
  Http::KeptAnswers* kept_answers = nullptr;
  // The videos' parsed documents, failed and running builds and player responses.
  Videos::VideoMemory* video_memory = nullptr;
  // What the watch and embed pages and the video JSON make alike from a video held in memory
  // (its streams' order, storyboard levels, relayed streams, blocks written once), kept while
  // the video lives.
  Videos::KeptVideos* kept_videos = nullptr;
  // The statistics document of /api/v1/stats, which its job and the playback counters update.
  Statistics::InstanceStatistics* statistics = nullptr;
  // The request and level lines' writer; null until the start-up begins logging.
  std::shared_ptr<LogHandler> logger;
  // The latest upload of each of the channels most subscribed to on this server, newest first.
  // Its job replaces it whole without waiting in between, so a reader never sees it half built.
  std::vector<ChannelVideo>* popular_videos = nullptr;
  // The known public instances, refreshed by their job.
  InstanceList* instances = nullptr;
  // The wait that sign-in attempts on an account or from an address build up.
  Users::SignInThrottle* sign_in_throttle = nullptr;
  // The signed-in visitors' accounts and feed pages, kept between their requests; without it
  // every request reads them afresh.
  Users::SignedInMemory* signed_in = nullptr;
  // The listeners of the notification stream on their way to the notification job.
  ListenerQueue* listener_queue = nullptr;
  // The new channel videos on their way to the notification job.
  NotificationQueue* notification_queue = nullptr;
  // The captcha's pictures, drawn within their bounds and shown again.
  Users::Captcha::PicturePool* captcha_pictures = nullptr;
  // The turns of the uploads being read and imported: each holds its whole body meanwhile.
  Core::Turns* upload_turns = nullptr;
  // The clients of the platform's web host, which every question to the platform goes through.
  YtBackend::YoutubeConnectionPool* platform_pool = nullptr;
  // The clients of the platform's avatar host, which the image route relays.
  YtBackend::YoutubeConnectionPool* image_pool = nullptr;
  // The clients of the companion entries, which the companion relay and the player answers of
  // the video memory ask through.
  YtBackend::CompanionPool* companion_pool = nullptr;
  // The key that signs the form, API, captcha and feed callback tokens (the configuration's
  // hmac_key).
  std::string hmac_key;
  // Whether the server itself listens with TLS (the command line gave it a certificate).
  bool listens_with_tls = false;
  // Whether session and preference cookies are marked Secure; the cookie writers clear it for
  // good once they make a cookie for an I2P domain.
  bool secure_cookies = false;
  // The server's public address, in front of the addresses it writes for clients to follow
  // ("" when no domain is configured: the addresses are bare paths then).
  std::string public_base_url;

  // Each throws std::logic_error for a record without that service.
  Pg::Pool& database_pool() const;
  Http::KeptAnswers& answers() const;
  Videos::VideoMemory& videos() const;
  Videos::KeptVideos& kept_video_parts() const;
  Statistics::InstanceStatistics& instance_statistics() const;
  std::vector<ChannelVideo>& popular() const;
  InstanceList& instance_list() const;
  Users::SignInThrottle& throttle() const;
  YtBackend::YoutubeConnectionPool& platform_client_pool() const;
  YtBackend::YoutubeConnectionPool& image_client_pool() const;
  YtBackend::CompanionPool& companion_client_pool() const;
  Users::Captcha::PicturePool& pictures() const;
  Core::Turns& uploads() const;
  ListenerQueue& listeners() const;
  NotificationQueue& notifications() const;
};

}  // namespace Pavona::Process
