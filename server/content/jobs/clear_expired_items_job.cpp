/*
 * Runs two deletions in turn and lets their outcome pick the next wait. clear() turns a database
 * error or a timeout into false, and begin() sleeps the interval after true and the retry delay
 * after false. An exception of another type passes through both and ends the loop.
 */
#include "server/content/jobs/clear_expired_items_job.hpp"

#include <string>

#include "server/base/core/log.hpp"
#include "server/base/pg/error.hpp"
#include "server/content/database/nonces.hpp"
#include "server/content/database/videos.hpp"

namespace Pavona::Jobs {

namespace {

void log_info(std::string_view line) {
  Core::log(Core::LogLevel::Info, [&] { return std::string(line); });
}

}  // namespace

ClearExpiredItemsJob::ClearExpiredItemsJob(Pg::Pool& db, Options options)
    : BaseJob("ClearExpiredItemsJob"), db_(db), options_(options) {}

Core::Task<void> ClearExpiredItemsJob::begin() {
  JobClock& clock = options_.clock ? *options_.clock : loop_clock();
  for (;;) {
    const bool done = co_await clear();
    co_await clock.sleep(done ? options_.interval : options_.retry_delay);
  }
}

Core::Task<bool> ClearExpiredItemsJob::clear() {
  log_info("jobs: running ClearExpiredItems job");
  bool failed = false;
  try {
    co_await Database::Videos::delete_expired(db_);
    co_await Database::Nonces::delete_expired(db_);
  } catch (const Pg::Error&) {
    failed = true;
  } catch (const Core::TimeoutError&) {
    // No connection came free from the pool in time, or the statement ran out of time.
    failed = true;
  }
  // The text is fixed: it says 10 minutes whatever retry_delay holds. The flag is set in the
  // handlers and read here, so both outcomes share one exit.
  log_info(failed ? "jobs: ClearExpiredItems failed. Retrying in 10 minutes." : "jobs: ClearExpiredItems done.");
  co_return !failed;
}

}  // namespace Pavona::Jobs
