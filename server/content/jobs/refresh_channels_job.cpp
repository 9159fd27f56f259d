/*
 * Reads the stored channel ids and starts one worker per id through a bounded fan-out, pass after
 * pass. The workers steer the job through two shared members, limit_ and backoff_: a failure
 * narrows the first and lengthens the second, a success undoes both. The listing loop passes
 * limit_ to every spawn, so a change made by one worker counts for the channels not yet started.
 */
#include "server/content/jobs/refresh_channels_job.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/base/config/config.hpp"
#include "server/base/core/log.hpp"
#include "server/content/channels/channel_refresh.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/jobs/job_cycle.hpp"
#include "server/content/jobs/span_text.hpp"

namespace Pavona::Jobs {

namespace {

using Core::LogLevel;

constexpr std::string_view kPrefix = "RefreshChannelsJob: ";
// Compared with the whole message of a failed refresh; any other wording takes the back-off path.
constexpr std::string_view kDeleted = "Deleted or invalid channel";

std::string line(std::string_view ucid, std::string_view text) {
  std::string out(kPrefix);
  out += ucid;
  out += text;
  return out;
}

}  // namespace

RefreshChannelsJob::Settings RefreshChannelsJob::settings_of(const Pavona::Config& config) {
  // The load refuses an interval outside these bounds; a record built some other way is held to
  // them, so that the clock's nanoseconds cannot overflow.
  const std::chrono::seconds interval = std::clamp<std::chrono::seconds>(
      config.channel_refresh_interval, std::chrono::seconds::zero(), Pavona::Config::kMaxChannelRefreshInterval);
  return {config.channel_threads, interval, config.full_refresh};
}

RefreshChannelsJob::RefreshChannelsJob(YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                                       Process::NotificationQueue& notices, Settings settings, JobClock& clock)
    : BaseJob("RefreshChannelsJob"),
      platform_(platform),
      db_(db),
      notices_(notices),
      settings_(settings),
      clock_(clock),
      limit_(settings.threads) {}

Core::Task<void> RefreshChannelsJob::begin() {
  // Named: g++ 12 destroys a temporary made inside a co_await expression twice.
  std::function<Core::Task<void>()> cycle = [this] { return refresh_all(); };
  std::string job_name = name();
  co_await run_cycles(std::move(job_name), clock_, settings_.interval, std::move(cycle));
}

Core::Task<void> RefreshChannelsJob::refresh_all() {
  Core::log(LogLevel::Debug, [] { return std::string(kPrefix) + "Refreshing all channels"; });
  std::string listing = "SELECT id FROM channels ORDER BY updated";
  // The whole list is in memory before the first worker starts, so rows stamped during the pass do
  // not change its order.
  const std::vector<std::string> ids = co_await read_id_list(db_, std::move(listing));
  for (const std::string& ucid : ids) {
    Core::log(LogLevel::Debug, [&] { return line(ucid, " : Spawning fiber"); });
    Core::Task<void> work = refresh(ucid);
    std::string worker = line(ucid, " fiber");
    co_await fan_out_.spawn(limit_, std::move(work), std::move(worker));
  }
  // Reached when the last worker has been started, not when all have finished; some may still run
  // during the sleep.
  Core::log(LogLevel::Debug,
            [&] { return std::string(kPrefix) + "Done, sleeping for " + span_text(settings_.interval); });
}

// The id is taken by value, so a worker keeps its own copy after refresh_all and its list are
// gone.
Core::Task<void> RefreshChannelsJob::refresh(std::string ucid) {
  std::optional<std::string> failure;
  try {
    Core::log(LogLevel::Trace, [&] { return line(ucid, " fiber : Fetching channel"); });
    const PavonaChannel channel = co_await fetch_channel(platform_, db_, notices_, ucid, settings_.full_refresh);
    // Any success restores the full limit, even while another worker still sleeps its back-off.
    limit_ = settings_.threads;
    Core::log(LogLevel::Trace, [&] { return line(ucid, " fiber : Updating DB"); });
    co_await Database::Channels::update_author(db_, channel.author, ucid);
    // The test looks at the value before halving. From 4 minutes it falls to 2 and stays there;
    // from a full day the tenth halving turns 2.8125 minutes into 1.40625.
    if (backoff_ > kInitialBackoff) {
      backoff_ /= 2;
      Core::log(LogLevel::Debug,
                [&] { return line(ucid, " fiber : decreasing backoff to " + span_text(backoff_) + "s"); });
    }
  } catch (const std::exception& e) {
    // Only the text is kept, because the handling below has to wait and co_await is not allowed in
    // a catch block.
    failure = e.what();
  }

  if (failure) {
    // A failure of the handling itself still ends with the "Done" line; the fan-out then
    // logs it under the worker's name.
    std::exception_ptr handling_failed;
    try {
      Core::log(LogLevel::Error, [&] { return line(ucid, " : " + *failure); });
      // A deleted channel is no sign of trouble with the platform, so it changes neither the limit
      // nor the back-off.
      if (*failure == kDeleted) {
        co_await Database::Channels::update_mark_deleted(db_, ucid);
      } else {
        limit_ = 1;
        // Copied because other workers may change backoff_ during the sleep. Two workers that both
        // slept 2 minutes each set 4, not 4 and then 8.
        const Core::Duration slept = backoff_;
        Core::log(LogLevel::Error, [&] { return line(ucid, " fiber : backing off for " + span_text(slept) + "s"); });
        co_await clock_.sleep(slept);
        // 1024 minutes is still under a day and becomes 2048; the next failure finds that above
        // the limit and sets 1440.
        backoff_ = slept < kLongestBackoff ? slept + slept : kLongestBackoff;
      }
    } catch (...) {
      handling_failed = std::current_exception();
    }
    Core::log(LogLevel::Debug, [&] { return line(ucid, " fiber : Done"); });
    if (handling_failed) std::rethrow_exception(handling_failed);
    co_return;
  }
  Core::log(LogLevel::Debug, [&] { return line(ucid, " fiber : Done"); });
}

}  // namespace Pavona::Jobs
