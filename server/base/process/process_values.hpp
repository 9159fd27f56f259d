#pragma once
// The server's process-wide values (besides CONFIG(), INSTANCE_STATISTICS() of the
// statistics module, which this header brings along, and the tables of the translation and
// table modules). Each is reached through a function named like the value, as CONFIG() is;
// the fixed lists are constants in fixed_lists.hpp.
//
// The start-up builds them in its order, on the loop thread, before the server listens;
// afterwards they are only read, except SECURE_COOKIES (cleared by the cookie writers),
// POPULAR_VIDEO_LIST and INSTANCE_LIST (refreshed by their jobs). Every fibre runs on the one
// loop thread, so none of them needs a lock.
//
// A value that has no meaningful empty state (the database pool, the logger, the queues)
// throws std::logic_error when it is read before the start-up has installed it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "server/base/process/instance_list.hpp"
#include "server/base/process/video_notification.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/records/video.hpp"
#include "server/base/statistics/instance_statistics.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/base/web/url.hpp"

namespace Pavona {
class LogHandler;
}
namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Process {

// Base addresses of the comment forum and of the web archive.
Web::Url& COMMENTS_SITE_URL();
Web::Url& ARCHIVE_SITE_URL();

// Whether session and preference cookies are marked Secure.
bool& SECURE_COOKIES();
// Whether the server itself listens with TLS (the command line gave it a certificate).
bool& LISTENS_WITH_TLS();

// The origins of directly reachable companions, for the content security policy.
std::string& COMPANION_PUBLIC_ORIGINS();

InstanceList& INSTANCE_LIST();
// The latest upload of each of the channels most subscribed to on this server, newest first.
// Its job replaces it whole without waiting in between, so a reader never sees it half built.
std::vector<ChannelVideo>& POPULAR_VIDEO_LIST();

std::string& HMAC_SIGNING_KEY();

Pg::Pool& DATABASE_POOL();
void install_database_pool(std::unique_ptr<Pg::Pool> pool);

// The server's public address ("" when no domain is configured).
std::string& PUBLIC_BASE_URL();

Statistics::SoftwareInfo& SOFTWARE_INFO();

// Where the framework's ready and shutdown lines go: standard output or the `output` file.
std::FILE*& LOG_OUTPUT();

LogHandler& SERVER_LOGGER();
// The same logger as the framework's settings hold it.
std::shared_ptr<LogHandler> server_logger_handle();
void install_server_logger(std::shared_ptr<LogHandler> logger);

NotificationQueue& NOTIFICATION_QUEUE();
ListenerQueue& LISTENER_QUEUE();
// Creates both queues with capacity 32.
void create_notification_queues();

}  // namespace Pavona::Process
