/*
 * Keeps the usage figures in a shared JSON document up to date from the database. begin() stores
 * the software data and the registration flag once, then repeats refresh() at the set interval.
 * refresh() does its queries and lookups before its first store, so a failed query or a missing
 * member leaves the document as it was.
 */
#include "server/content/jobs/statistics_refresh_job.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <utility>

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/base/config/config.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/jobs/job_cycle.hpp"
#include "server/content/users/users.hpp"

namespace Pavona::Jobs {

namespace {

// floor rounds towards the past, also before 1970: half a second before the epoch gives -1, not 0.
std::int64_t unix_seconds(Time t) { return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count(); }

std::int64_t system_now() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace

StatisticsRefreshJob::StatisticsRefreshJob(Pg::Pool& db, Statistics::InstanceStatistics& document,
                                           Statistics::SoftwareInfo software)
    : StatisticsRefreshJob(db, document, std::move(software), Options{}) {}

StatisticsRefreshJob::StatisticsRefreshJob(Pg::Pool& db, Statistics::InstanceStatistics& document,
                                           Statistics::SoftwareInfo software, Options options)
    : BaseJob("StatisticsRefreshJob"),
      db_(db),
      document_(document),
      software_(std::move(software)),
      options_(std::move(options)) {
  // Filled in here so that refresh() can call it without a test.
  if (!options_.now) options_.now = system_now;
}

Core::Task<void> StatisticsRefreshJob::begin() {
  document().store_software(software_);
  // A value given in the options wins over the configuration. It is read once, before the cycles
  // begin, so they do not pick up a later change.
  document().store("openRegistrations",
                   options_.open_registrations ? *options_.open_registrations : CONFIG().registration_enabled);
  co_await run_cycles(name(), options_.clock ? *options_.clock : loop_clock(), options_.interval,
                      [this] { return refresh(); });
}

Core::Task<void> StatisticsRefreshJob::refresh() {
  const std::int64_t total = co_await Database::Users::count_all(db_);
  const std::int64_t active_halfyear = co_await Database::Users::count_active_halfyear(db_);
  const std::int64_t active_month = co_await Database::Users::count_active_month(db_);
  const std::int64_t now = options_.now();
  const std::optional<Time> latest = co_await Database::Channels::select_latest_update(db_);

  // "usage" may carry more than "users"; only the three counts change, where they stand.
  const boost::json::value* stored_usage = document().document().if_contains("usage");
  // The document must already hold "usage" and, inside it, "users"; a cycle does not create them.
  if (!stored_usage) throw Json::MissingMember("usage");
  // The counts are changed in a copy, so the stored value stays untouched until the new one is
  // complete.
  boost::json::value usage = *stored_usage;
  boost::json::value* users = Json::find(usage, "users");
  if (!users) throw Json::MissingMember("users");
  boost::json::object& counts = Json::as_object(*users);
  counts["total"] = total;
  counts["activeHalfyear"] = active_halfyear;
  counts["activeMonth"] = active_month;

  boost::json::object metadata;
  metadata["updatedAt"] = now;
  // With no update time to report, the field is 0 rather than absent.
  metadata["lastChannelRefreshedAt"] = latest ? unix_seconds(*latest) : std::int64_t{0};

  // No co_await stands between the three stores, so no other fibre of this thread runs while only
  // some of them are done.
  document().store("usage", std::move(usage));
  document().store("metadata", std::move(metadata));
  document().store("playback", boost::json::object());
}

}  // namespace Pavona::Jobs
