#include "server/base/process/process_values.hpp"

#include <stdexcept>

#include "server/base/pg/pool.hpp"

namespace Pavona::Process {

namespace {

template <class T>
T& installed(const std::unique_ptr<T>& value, const char* name) {
  if (!value) throw std::logic_error(std::string(name) + " is read before the start-up built it");
  return *value;
}

std::unique_ptr<Pg::Pool>& pool_slot() {
  static std::unique_ptr<Pg::Pool> pool;
  return pool;
}

std::shared_ptr<LogHandler>& logger_slot() {
  static std::shared_ptr<LogHandler> logger;
  return logger;
}

std::unique_ptr<NotificationQueue>& notification_slot() {
  static std::unique_ptr<NotificationQueue> queue;
  return queue;
}

std::unique_ptr<ListenerQueue>& listener_slot() {
  static std::unique_ptr<ListenerQueue> queue;
  return queue;
}

}  // namespace

Web::Url& COMMENTS_SITE_URL() {
  static Web::Url url;
  return url;
}

Web::Url& ARCHIVE_SITE_URL() {
  static Web::Url url;
  return url;
}

bool& SECURE_COOKIES() {
  static bool secure = false;
  return secure;
}

bool& LISTENS_WITH_TLS() {
  static bool tls = false;
  return tls;
}

std::string& COMPANION_PUBLIC_ORIGINS() {
  static std::string origins;
  return origins;
}

InstanceList& INSTANCE_LIST() {
  static InstanceList list = initial_instance_list();
  return list;
}

std::vector<ChannelVideo>& POPULAR_VIDEO_LIST() {
  static std::vector<ChannelVideo> videos;
  return videos;
}

std::string& HMAC_SIGNING_KEY() {
  static std::string key;
  return key;
}

Pg::Pool& DATABASE_POOL() { return installed(pool_slot(), "DATABASE_POOL"); }

void install_database_pool(std::unique_ptr<Pg::Pool> pool) { pool_slot() = std::move(pool); }

std::string& PUBLIC_BASE_URL() {
  static std::string url;
  return url;
}

Statistics::SoftwareInfo& SOFTWARE_INFO() {
  static Statistics::SoftwareInfo info;
  return info;
}

std::FILE*& LOG_OUTPUT() {
  static std::FILE* output = stdout;
  return output;
}

LogHandler& SERVER_LOGGER() {
  std::shared_ptr<LogHandler>& logger = logger_slot();
  if (!logger) throw std::logic_error("SERVER_LOGGER is read before the start-up built it");
  return *logger;
}

std::shared_ptr<LogHandler> server_logger_handle() { return logger_slot(); }

void install_server_logger(std::shared_ptr<LogHandler> logger) { logger_slot() = std::move(logger); }

NotificationQueue& NOTIFICATION_QUEUE() { return installed(notification_slot(), "NOTIFICATION_QUEUE"); }

ListenerQueue& LISTENER_QUEUE() { return installed(listener_slot(), "LISTENER_QUEUE"); }

void create_notification_queues() {
  notification_slot() = std::make_unique<NotificationQueue>(kNotificationQueueCapacity);
  listener_slot() = std::make_unique<ListenerQueue>(kNotificationQueueCapacity);
}

}  // namespace Pavona::Process
