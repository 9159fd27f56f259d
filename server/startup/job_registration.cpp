/*
 * Builds the background jobs the configuration asks for and hands each to the job list together
 * with its settings. Conditions on the configuration decide whether the first five are made at
 * all; the last three are always added. The jobs receive references and pointers into the
 * services, so those must be filled in before the call and stay in place as long as the jobs may
 * run. Nothing is started here.
 */
#include "server/startup/job_registration.hpp"

#include <cstdlib>
#include <variant>

#include "lib/test_settings/test_settings.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/content/jobs/clear_expired_items_job.hpp"
#include "server/content/jobs/instance_list_refresh_job.hpp"
#include "server/content/jobs/job_list.hpp"
#include "server/content/jobs/notification_job.hpp"
#include "server/content/jobs/pull_popular_videos_job.hpp"
#include "server/content/jobs/refresh_channels_job.hpp"
#include "server/content/jobs/refresh_feeds_job.hpp"
#include "server/content/jobs/statistics_refresh_job.hpp"
#include "server/content/jobs/subscribe_to_feeds_job.hpp"

namespace Pavona::Startup {

namespace {

// The variant holds a switch or a number, so once the bool is ruled out std::get finds the
// integer. Both true and 1 give true; 0 and negative numbers give false.
bool pubsub_wanted(const std::variant<bool, std::int32_t>& setting) {
  if (const bool* on = std::get_if<bool>(&setting)) return *on;
  return std::get<std::int32_t>(setting) > 0;
}

}  // namespace

std::optional<std::chrono::seconds> test_job_interval(const char* text) {
  return TestSettings::seconds("NIMBREL_TEST_JOB_INTERVAL", text, 60);
}

void register_jobs(Jobs::JobList& list, const Config& config, const Process::Services& services) {
  using namespace Jobs;
  const JobsConfig& settings = config.jobs;
  // The settings are assigned while `job` still owns the object: the move into the list leaves the
  // pointer null.
  auto add = [&list](std::unique_ptr<BaseJob> job, const JobSettings& own) {
    job->config() = own;
    list.add(std::move(job));
  };
  Pg::Pool& db = services.database_pool();
  // Read before any job is made, so a malformed value throws while the list is still as it was
  // passed in.
  const std::optional<std::chrono::seconds> minute = test_job_interval(std::getenv("NIMBREL_TEST_JOB_INTERVAL"));
  // A count of 0 or less means the job is not made, unlike a job with `enable` false, which is
  // still in the list.
  if (config.channel_threads >= 1)
    add(std::make_unique<RefreshChannelsJob>(services.platform_client_pool(), db, services.notifications(),
                                             RefreshChannelsJob::settings_of(config)),
        settings.refresh_channels);
  if (config.feed_threads >= 1) add(std::make_unique<RefreshFeedsJob>(db, config.feed_threads), settings.refresh_feeds);
  if (config.statistics_enabled)
    add(std::make_unique<StatisticsRefreshJob>(db, services.instance_statistics(),
                                               Statistics::SoftwareInfo::of_build()),
        settings.statistics_refresh);
  if (pubsub_wanted(config.use_pubsub_feeds))
    add(std::make_unique<SubscribeToFeedsJob>(db, services.hmac_key,
                                              SubscribeToFeedsJob::settings_of(config, services.public_base_url)),
        settings.subscribe_to_feeds);
  if (config.popular_enabled) {
    PullPopularVideosJob::Options popular;
    popular.list = &services.popular();
    // Without the variable the interval that Options starts with stays.
    if (minute) popular.interval = *minute;
    add(std::make_unique<PullPopularVideosJob>(db, popular), settings.pull_popular_videos);
  }

  NotificationJob::Settings notification_settings;
  // The switch is only passed on: the job is registered even when user notifications are off, and
  // reads the flag from its settings.
  notification_settings.user_notifications = config.enable_user_notifications;
  if (minute) notification_settings.flush_interval = *minute;
  add(std::make_unique<NotificationJob>(services.notifications(), services.listeners(), config.database_url.text(), db,
                                        notification_settings),
      settings.notification);
  add(std::make_unique<ClearExpiredItemsJob>(db, ClearExpiredItemsJob::Options{}), settings.clear_expired_items);
  InstanceListRefreshJob::Options instances;
  instances.list = &services.instance_list();
  add(std::make_unique<InstanceListRefreshJob>(std::move(instances)), settings.instance_list_refresh);
}

}  // namespace Pavona::Startup
