/*
 * Runs the feed refresh against a real PostgreSQL schema and checks the view, the account's flag
 * and the log lines it leaves. FeedViewTest holds the coroutine helpers that plant accounts and
 * videos and read flags and views back through a pool. FeedViewRepair drives one test body over a
 * table of ViewCase rows, each with a script that puts the database in some earlier state before
 * refresh_feed runs. The remaining tests cover an account without a row and the whole job running
 * beside a body that waits for its effect on the database or the log.
 */
#include "server/content/jobs/refresh_feeds_job.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/server/content/jobs/job_test.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace DatabaseTests;
using JobTests::beside;
using JobTests::eventually;
using Pavona::Jobs::RefreshFeedsJob;
using TestSupport::LogCapture;
using Level = Pavona::Core::LogLevel;

namespace {

constexpr const char* kEmail = "reader@example.com";

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty pattern matches at every position and the
// loop would never end.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// {view}, {legacy} and {short} (the 63 characters PostgreSQL keeps of the view's name) of kEmail.
std::string fill_names(std::string text) {
  // {query} is left standing here; the test that runs the script fills it in afterwards.
  const std::string view = Pavona::feed_view_name(kEmail);
  text = replace_all(std::move(text), "{view}", view);
  text = replace_all(std::move(text), "{legacy}", Pavona::legacy_feed_view_name(kEmail));
  return replace_all(std::move(text), "{short}", view.substr(0, 63));
}

// The prefix stops before the "s" because the job writes under two names: "RefreshFeedsJob:" for
// its steps and "RefreshFeedJobs:" for a failed refresh. A longer prefix would lose one of them
// and hide the error line of the table case.
std::vector<LogCapture::Line> job_lines(const LogCapture& log) {
  std::vector<LogCapture::Line> lines;
  for (const LogCapture::Line& line : log.lines())
    if (line.text.starts_with("RefreshFeed")) lines.push_back(line);
  return lines;
}

class FeedViewTest : public DatabaseTest {
 protected:
  // An account of kEmail subscribed to UCsub, whose flag is `flag` ("true", "false", "NULL"),
  // one video of UCsub and one of UCother.
  static Task<void> add_account(Pg::Pool& pool, std::string email, std::string flag) {
    Pavona::User user;
    user.email = email;
    user.token = std::string(44, 't');
    user.subscriptions = strings("UCsub");
    co_await Pavona::Database::Users::insert(pool, user);
    // The flag is spliced in as SQL text so that NULL can be given as well as true and false; the
    // address is bound as a parameter.
    co_await pool.exec("UPDATE users SET feed_needs_update = " + flag + " WHERE email = $1", email);
  }

  static Task<std::optional<bool>> flag_of(Pg::Pool& pool, std::string email) {
    // Read as an optional so that a NULL flag stays distinct from false: both NULL and true mark
    // an account for refreshing.
    Pg::Result result = co_await pool.query("SELECT feed_needs_update FROM users WHERE email = $1", email);
    co_return result.scalar<std::optional<bool>>();
  }

  // Whether a materialized view of that name exists.
  static Task<bool> view_exists(Pg::Pool& pool, std::string name) {
    // to_regclass gives NULL for an unknown name instead of raising an error, and a comparison
    // with NULL selects no row, so the answer is then false. relkind 'm' admits materialized views
    // alone: an ordinary table of the same name also counts as no view.
    Pg::Result result =
        co_await pool.query("SELECT EXISTS (SELECT FROM pg_class WHERE oid = to_regclass($1) AND relkind = 'm')", name);
    co_return result.scalar<bool>();
  }

  // The ids in the view, sorted; nothing when there is no view.
  static Task<std::optional<std::string>> view_ids(Pg::Pool& pool, std::string name) {
    const bool exists = co_await view_exists(pool, name);
    // Selecting from a relation that does not exist would raise an error, so its absence is
    // settled first.
    if (!exists) co_return std::nullopt;
    // string_agg over no rows is NULL; coalesce turns that into an empty string, which keeps an
    // empty view apart from a missing one. The name is joined into the text because a relation
    // name cannot be a bound parameter.
    Pg::Result result = co_await pool.query("SELECT coalesce(string_agg(id, ',' ORDER BY id), '') FROM " + name);
    co_return result.scalar<std::string>();
  }

  static Task<void> add_video(Pg::Pool& pool, std::string id, std::string ucid) {
    co_await pool.exec(
        "INSERT INTO channel_videos (id, title, published, updated, ucid, author) VALUES ($1, 't', now(), now(), $2, "
        "'a')",
        id, ucid);
  }
};

struct ViewCase {
  const char* name;
  // Run before the refresh, with the names filled in; {query} is the view's current query.
  const char* before;
  const char* flag = "true";
  int runs = 1;
  // "<level> <line>" of the job's lines, in order.
  std::vector<std::string> want_lines;
  // True means the account is still marked after the last run, so a later cycle would take it up
  // again.
  std::optional<bool> want_flag;
  // The sorted ids of the view, or "-" for no view.
  const char* want_ids;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

std::string line_text(const LogCapture::Line& line) {
  // Indexed by the numeric value of the level, so the order must follow the enumerators of
  // LogLevel from 0; "info" stands at 3.
  static const char* const kNames[] = {"all", "trace", "debug", "info", "warn", "error", "fatal", "off"};
  return std::string(kNames[static_cast<int>(line.level)]) + " " + line.text;
}

class FeedViewRepair : public FeedViewTest, public ::testing::WithParamInterface<ViewCase> {};

// The view is made (or not) while the account has s1; s2 comes afterwards, so a view that was
// refreshed or made by the job holds both.
TEST_P(FeedViewRepair, EndsWithACurrentView) {
  const ViewCase& c = GetParam();
  LogCapture log;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await add_account(pool, kEmail, c.flag);
    co_await add_video(pool, "s1", "UCsub");
    co_await add_video(pool, "o1", "UCother");
    // Names go in first and the query last. A view made from this query has the current
    // definition, so the job has no reason to rebuild it.
    const std::string before = replace_all(fill_names(c.before), "{query}", Pavona::feed_view_query(kEmail));
    if (!before.empty()) co_await pool.execute_script(before);
    // A materialized view keeps the rows it had when it was filled, so s2 is absent from a view
    // made above until something refreshes or recreates it. That is how the ids tell a refreshed
    // view from one merely left in place.
    co_await add_video(pool, "s2", "UCsub");
    log.clear();
    // Taken before the first run, so that a change recorded by any of the runs counts as later
    // than this mark.
    const std::uint64_t noted = Pavona::Database::AccountChanges::now();
    for (int i = 0; i < c.runs; ++i) co_await RefreshFeedsJob::refresh_feed(pool, kEmail);
    // What was kept of the account's feed ends with it.
    if (c.runs > 0) {
      EXPECT_FALSE(Pavona::Database::AccountChanges::unchanged_since(kEmail, noted));
    }

    std::vector<std::string> lines;
    for (const LogCapture::Line& line : job_lines(log)) lines.push_back(line_text(line));
    std::vector<std::string> want;
    for (const std::string& line : c.want_lines) want.push_back(fill_names(line));
    // The whole list is compared: an extra, missing or reordered line fails, and a case without
    // wanted lines demands silence from the job.
    EXPECT_EQ(lines, want);
    const std::optional<bool> flag = co_await flag_of(pool, kEmail);
    EXPECT_EQ(flag, c.want_flag);
    const std::optional<std::string> ids = co_await view_ids(pool, Pavona::feed_view_name(kEmail));
    EXPECT_EQ(ids.value_or("-"), c.want_ids);
    // Holds for every case: the older name is either never used or has been renamed away by the
    // first run.
    const bool legacy_left = co_await view_exists(pool, Pavona::legacy_feed_view_name(kEmail));
    EXPECT_FALSE(legacy_left);
  });
}

// A view with the right leading columns and an accepted definition is refreshed silently, even
// with an extra last column; otherwise it is dropped and created anew. A rename ends its run
// early: after one run the view still holds s1 and the flag is true, and the second run brings s2
// and clears the flag. When a table occupies the name, creation fails, the error is logged with
// the shortened name, and the flag stays true.
INSTANTIATE_TEST_SUITE_P(
    Views, FeedViewRepair,
    ::testing::Values(
        ViewCase{"missing", "", "true", 1, {"info RefreshFeedsJob: CREATE {view}"}, false, "s1,s2"},
        ViewCase{"missing_with_unset_flag", "", "NULL", 1, {"info RefreshFeedsJob: CREATE {view}"}, false, "s1,s2"},
        ViewCase{"current", "CREATE MATERIALIZED VIEW {view} AS {query}", "true", 1, {}, false, "s1,s2"},
        ViewCase{"made_by_the_former_email_comparison",
                 "CREATE MATERIALIZED VIEW {view} AS SELECT cv.* FROM channel_videos cv WHERE EXISTS (SELECT "
                 "subscriptions FROM users u WHERE cv.ucid = ANY (u.subscriptions) AND u.email = "
                 "E'reader@example.com') ORDER BY published DESC",
                 "true",
                 1,
                 {},
                 false,
                 "s1,s2"},
        ViewCase{"extra_column_at_the_end",
                 "CREATE MATERIALIZED VIEW {view} AS SELECT cv.*, 1 AS extra FROM channel_videos cv WHERE EXISTS "
                 "(SELECT subscriptions FROM users u WHERE cv.ucid = ANY (u.subscriptions) AND u.email = "
                 "'reader@example.com')",
                 "true",
                 1,
                 {},
                 false,
                 "s1,s2"},
        ViewCase{"fourth_column_not_updated",
                 "CREATE MATERIALIZED VIEW {view} AS SELECT id, title, published, ucid, author, updated, "
                 "length_seconds, live_now, premiere_timestamp, views FROM channel_videos",
                 "true",
                 1,
                 {"info RefreshFeedsJob: DROP MATERIALIZED VIEW {view}", "info RefreshFeedsJob: CREATE {view}"},
                 false,
                 "s1,s2"},
        ViewCase{"too_few_columns",
                 "CREATE MATERIALIZED VIEW {view} AS SELECT id, title, published FROM channel_videos",
                 "true",
                 1,
                 {"info RefreshFeedsJob: DROP MATERIALIZED VIEW {view}", "info RefreshFeedsJob: CREATE {view}"},
                 false,
                 "s1,s2"},
        ViewCase{"out_of_date_definition",
                 "CREATE MATERIALIZED VIEW {view} AS SELECT * FROM channel_videos ORDER BY published DESC",
                 "true",
                 1,
                 {"info RefreshFeedsJob: Materialized view {view} is out-of-date, recreating...",
                  "info RefreshFeedsJob: CREATE {view}"},
                 false,
                 "s1,s2"},
        ViewCase{"older_name_is_renamed_but_not_refreshed",
                 "CREATE MATERIALIZED VIEW {legacy} AS {query}",
                 "true",
                 1,
                 {"info RefreshFeedsJob: RENAME MATERIALIZED VIEW {legacy}"},
                 true,
                 "s1"},
        ViewCase{"older_name_is_refreshed_the_next_time",
                 "CREATE MATERIALIZED VIEW {legacy} AS {query}",
                 "true",
                 2,
                 {"info RefreshFeedsJob: RENAME MATERIALIZED VIEW {legacy}"},
                 false,
                 "s1,s2"},
        ViewCase{"a_table_in_its_place_is_reported",
                 "CREATE TABLE {view} (x int)",
                 "true",
                 1,
                 {"info RefreshFeedsJob: DROP MATERIALIZED VIEW {view}", "info RefreshFeedsJob: CREATE {view}",
                  "error RefreshFeedJobs: REFRESH reader@example.com : relation \"{short}\" already exists"},
                 true,
                 "-"}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

// No row in users matches the address, so the refresh must end without creating a view and without
// a log line, not even an error.
TEST_F(FeedViewTest, AnAccountThatIsGoneGetsNoView) {
  LogCapture log;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await RefreshFeedsJob::refresh_feed(pool, "gone@example.com");
    const bool exists = co_await view_exists(pool, Pavona::feed_view_name("gone@example.com"));
    EXPECT_FALSE(exists);
    EXPECT_EQ(job_lines(log), std::vector<LogCapture::Line>{});
  });
}

// A pool of one connection and one worker: the listing must not keep the connection that
// the workers need.
TEST_F(FeedViewTest, TheJobRefreshesEveryMarkedAccountAndNoOther) {
  TestSupport::run([&]() -> Task<void> {
    // The waiting body, the listing and the worker all draw on this single connection, so a
    // listing that held it while waiting for its worker would stall the test.
    Pg::Pool pool = co_await schema_pool("max_pool_size=1&initial_pool_size=1");
    co_await add_account(pool, "a@example.com", "true");
    co_await add_account(pool, "b@example.com", "NULL");
    co_await add_account(pool, "c@example.com", "true");
    co_await add_account(pool, "quiet@example.com", "false");
    co_await add_video(pool, "s1", "UCsub");
    RefreshFeedsJob job(pool, 1, std::chrono::milliseconds(20));
    auto all_done = [&]() -> Task<bool> {
      // IS NOT false counts both true and NULL, which a plain comparison with true would not. The
      // count starts at 3 here (a, b and c) and reaches 0 once each flag has been cleared.
      Pg::Result result = co_await pool.query("SELECT count(*) FROM users WHERE feed_needs_update IS NOT false");
      co_return result.scalar<std::int64_t>() == 0;
    };
    auto body = [&]() -> Task<void> {
      co_await eventually(all_done, "every marked account refreshed");
      co_await job.idle();
    };
    co_await beside(job.begin(), body());
    // Awaited again once begin() is over and before the views are read, while the pool and the job
    // are still in scope.
    co_await job.idle();
    for (const char* email : {"a@example.com", "b@example.com", "c@example.com"}) {
      const std::optional<std::string> ids = co_await view_ids(pool, Pavona::feed_view_name(email));
      EXPECT_EQ(ids, std::optional<std::string>("s1")) << email;
    }
    // This account was subscribed to the same channel, so only its false flag explains the missing
    // view.
    const bool quiet = co_await view_exists(pool, Pavona::feed_view_name("quiet@example.com"));
    EXPECT_FALSE(quiet);
  });
}

TEST_F(FeedViewTest, TheJobOutlivesAFailingListing) {
  LogCapture log;
  TestSupport::run([&]() -> Task<void> {
    // This pool is opened before the tables are created, so the job's first listing has no users
    // table to read.
    Pg::Pool pool = co_await open_pool();
    RefreshFeedsJob job(pool, 2, std::chrono::milliseconds(20));
    auto failed = [&]() -> Task<bool> {
      co_return JobTests::logged(log, Level::Error, "RefreshFeedsJob: relation \"users\" does not exist");
    };
    auto made = [&]() -> Task<bool> {
      const bool exists = co_await view_exists(pool, Pavona::feed_view_name(kEmail));
      co_return exists;
    };
    auto body = [&]() -> Task<void> {
      // The failure must be seen before the tables are made; otherwise the first listing might
      // succeed and the test would prove nothing about recovery.
      co_await eventually(failed, "the listing failed");
      Pg::Pool schema = co_await schema_pool();
      co_await add_account(schema, kEmail, "true");
      // The same job, never restarted, has to list again after its error. No video is added, so it
      // is the existence of the view that counts, not its content.
      co_await eventually(made, "the view made after the tables came");
      co_await job.idle();
    };
    co_await beside(job.begin(), body());
    co_await job.idle();
  });
}

}  // namespace
