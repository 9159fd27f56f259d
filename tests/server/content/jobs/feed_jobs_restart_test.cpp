// The feed refresh job and the notification job while their database goes away and comes
// back, on a cluster of the test's own.
#include "server/content/jobs/notification_job.hpp"
#include "server/content/jobs/refresh_feeds_job.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/jobs/job_test.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg/cluster.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <memory>
#include <sstream>

namespace Pg = Pavona::Pg;
using JobTests::eventually;
using JobTests::logged;
using Pavona::Core::Task;
using Pavona::Jobs::NotificationJob;
using Pavona::Jobs::RefreshFeedsJob;
using TestSupport::LogCapture;
using Level = Pavona::Core::LogLevel;
using Listener = Pavona::Core::Channel<Pavona::Pg::Notification>;

namespace {

// Handed to both jobs as their timing, so that failed cycles and new tries follow one another
// quickly enough for the waits below.
constexpr auto kShort = std::chrono::milliseconds(50);
constexpr const char* kEmail = "ab@example.com";

// The test takes its database server down, which would break other tests on a shared one. The
// destructor stops the cluster however the test leaves its scope, and as the first local of the
// test it goes last, after the coroutine with the pool has ended.
struct ClusterOfItsOwn {
  ClusterOfItsOwn() : cluster(TestSupport::PgCluster::start()) {}
  ~ClusterOfItsOwn() { cluster.stop(); }
  TestSupport::PgCluster cluster;
};

TEST(FeedJobsRestart, BothJobsWorkAgainAndNoNoticeIsLost) {
  ClusterOfItsOwn own;
  const TestSupport::PgCluster& cluster = own.cluster;
  LogCapture log;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await Pg::Pool::open(cluster.url());
    {
      // Takes the migrator's output, which would otherwise have to go to some visible stream. The
      // inner block ends the migrator's life before the jobs start.
      std::ostringstream quiet;
      Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
      co_await migrator.migrate();
    }
    Pavona::User user;
    user.email = kEmail;
    user.token = std::string(44, 't');
    // The same channel as the ucid of both videos below, which is what ties their notices to this
    // user.
    user.subscriptions.push_back("UCa");
    // Starts clear, so a clear flag at the end proves nothing by itself. The final check therefore
    // also asks for the two ids in the user's row and in the feed view.
    user.feed_needs_update = false;
    co_await Pavona::Database::Users::insert(pool, user);

    Pavona::Process::NotificationQueue notices(Pavona::Process::kNotificationQueueCapacity);
    Pavona::Process::ListenerQueue listeners(Pavona::Process::kNotificationQueueCapacity);
    NotificationJob::Settings settings;
    settings.flush_interval = kShort;
    settings.first_reconnect_pause = kShort;
    // A low ceiling for the pause between reconnections, so that the job is soon back once the
    // cluster runs again, however many tries failed before.
    settings.longest_reconnect_pause = std::chrono::milliseconds(200);
    NotificationJob notifications(notices, listeners, cluster.url(), pool, settings);
    RefreshFeedsJob feeds(pool, 2, kShort);
    auto listener = std::make_shared<Listener>(8);

    // Tells whether a notification sent through the database reaches the listener by way of the
    // job. It sends a probe, gives it 20 ms to arrive, and then empties the channel, so that
    // probes left over from this call neither count in the next one nor fill the eight places.
    auto heard = [&]() -> Task<bool> {
      try {
        co_await pool.exec("SELECT pg_notify('notifications', 'probe')");
      } catch (const Pg::Error&) {
        co_return false;  // the pool's old connections are found dead one by one
      }
      co_await Pavona::Core::sleep(std::chrono::milliseconds(20));
      const bool got = listener->try_receive().has_value();
      while (listener->try_receive()) {
      }
      co_return got;
    };
    // Looks for an error line from each job anywhere in the log so far. One job failing is not
    // enough, as the test is about both of them coming back.
    auto both_failed = [&]() -> Task<bool> {
      co_return logged(log, Level::Error, "NotificationJob: ") && logged(log, Level::Error, "RefreshFeedsJob: ");
    };
    // True once the row reads "a1,a2|false", that is, both notices written in the order sent and
    // the feed flag clear again, and the view holds the same two ids. A database error counts as
    // not yet, because the pool may still hand out connections that died with the server.
    auto refreshed = [&]() -> Task<bool> {
      try {
        Pg::Result result = co_await pool.query(
            "SELECT array_to_string(notifications, ',') || '|' || feed_needs_update::text FROM users WHERE email = $1",
            kEmail);
        if (result.scalar<std::string>() != "a1,a2|false") co_return false;
        Pg::Result view =
            co_await pool.query("SELECT string_agg(id, ',' ORDER BY id) FROM " + Pavona::feed_view_name(kEmail));
        // string_agg over no rows gives NULL, not an empty text, so the value is read as an
        // optional.
        co_return view.scalar<std::optional<std::string>>() == std::optional<std::string>("a1,a2");
      } catch (const Pg::Error&) {
        co_return false;
      }
    };

    auto body = [&]() -> Task<void> {
      // The listener is registered once, before the halt. Hearing a probe first makes sure that
      // the job was really listening when the server went away.
      Pavona::Process::ListenerRegistration registration{true, listener};
      co_await listeners.send(std::move(registration), Pavona::Core::kNoDeadline);
      co_await eventually(heard, "the notification job listening");

      co_await pool.exec(
          "INSERT INTO channel_videos (id, title, published, updated, ucid, author) VALUES "
          "('a1', 't', now(), now(), 'UCa', 'a'), ('a2', 't', now(), now(), 'UCa', 'a')");
      // The test cluster commits without waiting for its log: what a crash should keep must
      // be on disk first.
      co_await pool.exec("CHECKPOINT");
      // The order matters: the notices are sent while the server is down, so they can be written
      // only after its return, and the restart waits until both jobs have failed a cycle. An
      // earlier restart could let the jobs pass without meeting the outage.
      cluster.halt();
      Pavona::Process::VideoNotification first{"a1", "UCa", 1700000001};
      Pavona::Process::VideoNotification second{"a2", "UCa", 1700000002};
      co_await notices.send(std::move(first), Pavona::Core::kNoDeadline);
      co_await notices.send(std::move(second), Pavona::Core::kNoDeadline);
      co_await eventually(both_failed, "both jobs failing a cycle");
      cluster.start_again();

      // The listener is not registered a second time, so this succeeds only if the job kept it
      // across the reconnection.
      co_await eventually(heard, "the notification job listening again");
      co_await eventually(refreshed, "the notices written and the feed refreshed");
      co_await feeds.idle();
    };
    using namespace boost::asio::experimental::awaitable_operators;
    // Joins the two endless jobs into one task, which runs beside the body. The second idle() is
    // awaited while the pool and the job, locals of this coroutine, still exist.
    auto jobs = feeds.begin() && notifications.begin();
    co_await JobTests::beside(std::move(jobs), body());
    co_await feeds.idle();
  });
}

}  // namespace
