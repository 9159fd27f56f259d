/*
 * Each cycle lists the marked accounts, enters each in in_progress_ and starts a worker for it,
 * which takes the entry out again when done. A worker tries three helpers in turn: refresh the
 * view, rename an older one, create it. An exception from one helper is the signal to try the
 * next, so the helpers let database errors through and sometimes throw or provoke one on purpose.
 * The mark in `users` drives it all: an account whose mark was not cleared is listed again.
 */
#include "server/content/jobs/refresh_feeds_job.hpp"

#include "server/base/core/log.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/database/table_check.hpp"
#include "server/content/jobs/job_cycle.hpp"
#include "server/content/users/feed_view.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Jobs {

namespace {

// Order matters: the names are compared position by position with the view's leading columns, and
// further columns are ignored.
constexpr std::array<std::string_view, 10> kViewColumns = {
    "id",   "title", "published", "updated", "ucid", "author", "length_seconds", "live_now", "premiere_timestamp",
    "views"};
// What PostgreSQL writes back for the subscription filter of the current view definition.
constexpr std::string_view kCurrentFilter = "WHERE ((cv.ucid = ANY (u.subscriptions))";

void log_info(std::string line) {
  Core::log(Core::LogLevel::Info, [&] { return std::move(line); });
}

// Takes the statement by value, so text put together in the caller's expression lives in this
// coroutine until the database has answered.
Core::Task<void> execute(Pg::Pool& db, std::string sql) { co_await db.exec(sql); }

// The view was written: the account's kept feed ends before the cleared mark says so.
Core::Task<void> clear_mark(Pg::Pool& db, const std::string& email) {
  Database::AccountChanges::changed(email);
  co_await db.exec("UPDATE users SET feed_needs_update = false WHERE email = $1", email);
}

Core::Task<void> refresh_view(Pg::Pool& db, const std::string& email, const std::string& view) {
  const std::vector<std::string> columns = co_await Database::get_column_array(db, view);
  for (std::size_t i = 0; i < kViewColumns.size(); ++i) {
    // The size test makes a view that is too short count as a mismatch: with nine matching columns
    // the loop stops at i = 9.
    if (i < columns.size() && columns[i] == kViewColumns[i]) continue;
    log_info("RefreshFeedsJob: DROP MATERIALIZED VIEW " + view);
    co_await execute(db, "DROP MATERIALIZED VIEW " + view);
    // Thrown on purpose: it sends refresh_feed on to the rename and then to the creation.
    throw std::runtime_error("view does not exist");
  }
  const Pg::Result definition = co_await db.query("SELECT pg_get_viewdef('" + view + "')");
  if (definition.one().get<std::string>(0).find(kCurrentFilter) == std::string::npos) {
    log_info("RefreshFeedsJob: Materialized view " + view + " is out-of-date, recreating...");
    // With the view gone, the REFRESH below fails, and that error leads refresh_feed on to create
    // the view with the current definition.
    co_await execute(db, "DROP MATERIALIZED VIEW " + view);
  }
  co_await execute(db, "REFRESH MATERIALIZED VIEW " + view);
  // Views made before their index was: given it now.
  co_await execute(db, feed_view_index(email));
  co_await clear_mark(db, email);
}

Core::Task<void> rename_legacy_view(Pg::Pool& db, const std::string& email, const std::string& view) {
  const std::string legacy = legacy_feed_view_name(email);
  // Reads no rows; it is there to fail when no view of the older name exists, before anything is
  // logged or renamed.
  co_await execute(db, "SELECT * FROM " + legacy + " LIMIT 0");
  log_info("RefreshFeedsJob: RENAME MATERIALIZED VIEW " + legacy);
  co_await execute(db, "ALTER MATERIALIZED VIEW " + legacy + " RENAME TO " + view);
  // The mark is left standing, so the next cycle lists the account again and refreshes the view
  // under its new name.
  co_await execute(db, feed_view_index(email));
}

Core::Task<void> create_view(Pg::Pool& db, const std::string& email, const std::string& view) {
  const Pg::Result account = co_await db.query("SELECT true FROM users WHERE email = $1", email);
  const std::optional<Pg::Row> row = account.one_or_none();
  // An account that has gone since the listing is no failure: returning normally keeps
  // refresh_feed from logging an error.
  if (!row || !row->get<std::optional<bool>>(0).value_or(false)) co_return;
  log_info("RefreshFeedsJob: CREATE " + view);
  co_await execute(db, "CREATE MATERIALIZED VIEW " + view + " AS " + feed_view_query(email));
  co_await execute(db, feed_view_index(email));
  co_await clear_mark(db, email);
}

}  // namespace

// A thread count below one is raised to one, so 0 becomes 1 and 4 stays 4.
RefreshFeedsJob::RefreshFeedsJob(Pg::Pool& db, std::int32_t threads, Core::Duration interval, JobClock& clock)
    : BaseJob("RefreshFeedsJob"),
      db_(db),
      threads_(std::max<std::int32_t>(threads, 1)),
      interval_(interval),
      clock_(clock) {}

Core::Task<void> RefreshFeedsJob::begin() {
  co_await run_cycles(name(), clock_, interval_, [this] { return refresh_marked(); });
}

Core::Task<void> RefreshFeedsJob::refresh_marked() {
  const std::vector<std::string> emails =
      co_await read_id_list(db_, "SELECT email FROM users WHERE feed_needs_update = true OR feed_needs_update IS NULL");
  for (const std::string& email : emails) {
    // An account still being worked on from an earlier cycle is left to that worker.
    if (!in_progress_.insert(email).second) continue;
    // The account is entered in the set before this wait for a free worker, so idle() counts it as
    // running from then on.
    co_await fan_out_.spawn(threads_, refresh_one(email), name());
  }
}

// Every finished worker notifies, not just the last, so the set is tested again after each
// wake-up.
Core::Task<void> RefreshFeedsJob::idle() {
  while (!in_progress_.empty()) co_await finished_.wait(Core::kNoDeadline);
}

// Counts on refresh_feed not throwing: an exception would skip the erase, and later cycles would
// pass the account over. The erase comes before the notification so that a woken idle() sees the
// smaller set.
Core::Task<void> RefreshFeedsJob::refresh_one(std::string email) {
  co_await refresh_feed(db_, email);
  in_progress_.erase(email);
  finished_.notify_all();
}

Core::Task<void> RefreshFeedsJob::refresh_feed(Pg::Pool& db, std::string email) {
  // The account's feed and its mark change, whichever way below ends.
  const Database::AccountChanges::Change change(email);
  const std::string view = feed_view_name(email);
  std::string failure;
  try {
    co_await refresh_view(db, email, view);
    co_return;
  } catch (const std::exception&) {
  }
  try {
    co_await rename_legacy_view(db, email, view);
    co_return;
  } catch (const std::exception&) {
  }
  try {
    co_await create_view(db, email, view);
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Only the creation's error is reported; those of the first two ways are expected for a missing
  // view and are dropped.
  Core::log(Core::LogLevel::Error, [&] { return "RefreshFeedJobs: REFRESH " + email + " : " + failure; });
}

}  // namespace Pavona::Jobs
