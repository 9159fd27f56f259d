/*
 * Runs the job against a real PostgreSQL schema and checks what it writes to subscribers' accounts
 * and what it passes to listeners. A test sends notices and registrations through two queues owned
 * by the fixture, while `beside` keeps the job's loop going until the test body ends. PostgreSQL
 * does not keep a notification for a connection that is not yet listening, so tests that read
 * payloads first wait in `until_listening`. Marker payloads then show what did or did not come
 * before them, and effects that appear at a moment the job picks are polled with `eventually`.
 */
#include "server/content/jobs/notification_job.hpp"

#include "server/base/pg/connection.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/server/content/jobs/job_test.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace DatabaseTests;
using JobTests::beside;
using JobTests::eventually;
using Pavona::Jobs::NotificationJob;
using Pavona::Process::VideoNotification;
using TestSupport::LogCapture;
using Level = Pavona::Core::LogLevel;
using Listener = Pavona::Core::Channel<Pavona::Pg::Notification>;

namespace {

// The unit of waiting in these tests: the flush interval, the first reconnect pause and the
// default send limit are all this long, and the failed-flush test sleeps a multiple of it.
constexpr auto kShort = std::chrono::milliseconds(50);

// Shortens each wait the tests sit through, so a flush or a reconnect happens within a fraction of
// a second. The longest reconnect pause is four times the first, which leaves room for the pause
// to grow. Settings not named here keep their defaults.
NotificationJob::Settings quick(bool user_notifications) {
  NotificationJob::Settings settings;
  settings.user_notifications = user_notifications;
  settings.flush_interval = kShort;
  settings.first_reconnect_pause = kShort;
  settings.longest_reconnect_pause = std::chrono::milliseconds(200);
  settings.listener_send_limit = kShort;
  return settings;
}

// Keeps the order of its arguments, which matters to `until_listening`: that one watches only the
// front listener for probes and then drains them all in turn.
template <class... Listeners>
std::vector<std::shared_ptr<Listener>> listeners_of(const Listeners&... listeners) {
  std::vector<std::shared_ptr<Listener>> list;
  (list.push_back(listeners), ...);
  return list;
}

// Payloads of one listener, in the order they came.
Task<std::string> next_payload(Listener& listener) {
  std::optional<Pavona::Pg::Notification> notification =
      co_await listener.receive(Pavona::Core::after(std::chrono::seconds(30)));
  // An empty result has no payload to give, so it becomes an exception and fails the test at the
  // read that went wrong.
  if (!notification) throw std::runtime_error("listener closed");
  co_return notification->payload;
}

class NotificationJobTest : public DatabaseTest {
 protected:
  // Both queues belong to the fixture, so they outlive the job and the coroutines a test makes,
  // which use them by reference.
  Pavona::Process::NotificationQueue notices_{Pavona::Process::kNotificationQueueCapacity};
  Pavona::Process::ListenerQueue listeners_{Pavona::Process::kNotificationQueueCapacity};

  // The flag starts as false and the notifications empty, so an untouched account reads as
  // "|false" in `state_of` and any other value shows a write by the job.
  static Task<void> add_account(Pg::Pool& pool, std::string email, std::vector<std::string> subscriptions) {
    Pavona::User user;
    user.email = std::move(email);
    user.token = std::string(44, 't');
    user.subscriptions = std::move(subscriptions);
    user.feed_needs_update = false;
    co_await Pavona::Database::Users::insert(pool, user);
  }

  // "id,id|flag" of an account.
  static Task<std::string> state_of(Pg::Pool& pool, std::string email) {
    // Gives for instance "a1,a2|true", or "|false" for an account with no notifications. The
    // coalesce is needed because joining text with a null yields null in SQL, so a null flag would
    // otherwise swallow the whole string.
    Pg::Result result = co_await pool.query(
        "SELECT array_to_string(notifications, ',') || '|' || coalesce(feed_needs_update::text, 'null') FROM users "
        "WHERE email = $1",
        email);
    co_return result.scalar<std::string>();
  }

  // Returns once the queue has taken the registration, which does not yet mean that the job has
  // handled it. `until_listening` closes that gap, since a probe reaches a listener only after the
  // job knows it. The buffer is the number of payloads that can wait unread.
  Task<std::shared_ptr<Listener>> register_listener(std::size_t buffer = 8) {
    auto listener = std::make_shared<Listener>(buffer);
    Pavona::Process::ListenerRegistration registration{true, listener};
    co_await listeners_.send(std::move(registration), Pavona::Core::kNoDeadline);
    co_return listener;
  }

  // Returns once the job's LISTEN connection is up: probes go out until one reaches `first`;
  // then every listener is read up to a final marker, so each starts empty.
  static Task<void> until_listening(Pg::Pool& pool, std::vector<std::shared_ptr<Listener>> listeners) {
    // A probe sent before the job's LISTEN is lost, so each check sends a new one and gives it 20
    // ms to arrive. Looking at the size reads nothing, so the probes stay in the buffer for the
    // drain below.
    auto heard = [&]() -> Task<bool> {
      co_await pool.exec("SELECT pg_notify('notifications', 'probe')");
      co_await Pavona::Core::sleep(std::chrono::milliseconds(20));
      co_return listeners.front()->size() > 0;
    };
    co_await eventually(heard, "the job listening");
    // PostgreSQL delivers notifications in the order they were committed, so this marker comes
    // after each probe sent above. Every listener passed in must be registered with the job, or
    // its read below waits for a marker that does not come.
    co_await pool.exec("SELECT pg_notify('notifications', 'ready')");
    for (const std::shared_ptr<Listener>& listener : listeners) {
      for (;;) {
        const std::string payload = co_await next_payload(*listener);
        if (payload == "ready") break;
      }
    }
  }

  // Returns when the queue has accepted the notice. The write to the accounts happens later, at
  // one of the job's flushes.
  Task<void> notice(std::string video, std::string channel, std::int64_t published) {
    VideoNotification item{std::move(video), std::move(channel), published};
    co_await notices_.send(std::move(item), Pavona::Core::kNoDeadline);
  }
};

TEST_F(NotificationJobTest, NoticesAreWrittenPerChannelAndReachEveryListener) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await add_account(pool, "a@example.com", strings("UCa"));
    co_await add_account(pool, "b@example.com", strings("UCb"));
    co_await add_account(pool, "ab@example.com", strings("UCb", "UCa"));
    co_await add_account(pool, "none@example.com", strings("UCz"));
    NotificationJob job(notices_, listeners_, database_.url(), pool, quick(true));
    // Taken after the accounts are inserted and before any notice is sent, so a change found since
    // this point comes from the notices and not from the setup.
    const std::uint64_t noted = Pavona::Database::AccountChanges::now();
    // What was kept of the subscribers' accounts ends with the notices written to them.
    auto kept_values_ended = [&]() -> Task<bool> {
      co_return !Pavona::Database::AccountChanges::unchanged_since("ab@example.com", noted);
    };
    auto body = [&]() -> Task<void> {
      std::shared_ptr<Listener> first = co_await register_listener();
      std::shared_ptr<Listener> second = co_await register_listener();
      co_await until_listening(pool, listeners_of(first, second));

      // Five notices name four videos, because a1 comes twice. The expected payloads hold it once,
      // with the later time 1700000009, and still ahead of a2 and a3, so they are not sorted by
      // time. They are grouped by channel too: b1 was sent second but comes last. This holds when
      // all five fall into one flush.
      co_await notice("a1", "UCa", 1700000001);
      co_await notice("b1", "UCb", 1700000004);
      co_await notice("a2", "UCa", 1700000002);
      co_await notice("a1", "UCa", 1700000009);
      co_await notice("a3", "UCa", 1700000003);
      const std::vector<std::string> want = strings(R"({"topic":"UCa","videoId":"a1","published":1700000009})",
                                                    R"({"topic":"UCa","videoId":"a2","published":1700000002})",
                                                    R"({"topic":"UCa","videoId":"a3","published":1700000003})",
                                                    R"({"topic":"UCb","videoId":"b1","published":1700000004})");
      // Each listener is read through the full list on its own, so the test fails if the job
      // shares payloads out between listeners instead of giving each one all of them.
      for (const std::shared_ptr<Listener>& listener : listeners_of(first, second)) {
        std::vector<std::string> got;
        for (std::size_t i = 0; i < want.size(); ++i) {
          std::string payload = co_await next_payload(*listener);
          got.push_back(std::move(payload));
        }
        EXPECT_EQ(got, want);
      }
      {
        const auto got = co_await state_of(pool, "a@example.com");
        EXPECT_EQ(got, "a1,a2,a3|true");
      }
      {
        const auto got = co_await state_of(pool, "b@example.com");
        EXPECT_EQ(got, "b1|true");
      }
      {
        // This account follows both channels and gathers the videos of both. Its subscriptions
        // name UCb first, yet the ids of UCa lead.
        const auto got = co_await state_of(pool, "ab@example.com");
        EXPECT_EQ(got, "a1,a2,a3,b1|true");
      }
      {
        const auto got = co_await state_of(pool, "none@example.com");
        EXPECT_EQ(got, "|false");
      }
      // Polled rather than checked once, because the end of the kept values need not coincide with
      // the moment the rows become readable.
      co_await eventually(kept_values_ended, "the subscribers' kept values ended");

      // The withdrawn listener hears nothing more; the marker shows the job went past the notice.
      Pavona::Process::ListenerRegistration withdrawal{false, second};
      // The withdrawal carries the same shared pointer that was registered, with the flag false in
      // place of true.
      co_await listeners_.send(std::move(withdrawal), Pavona::Core::kNoDeadline);
      co_await notice("a4", "UCa", 1700000010);
      {
        const auto got = co_await next_payload(*first);
        EXPECT_EQ(got, R"({"topic":"UCa","videoId":"a4","published":1700000010})");
      }
      co_await pool.exec("SELECT pg_notify('notifications', 'after')");
      {
        const auto got = co_await next_payload(*first);
        EXPECT_EQ(got, "after");
      }
      EXPECT_EQ(second->size(), 0u);
    };
    // `body` is a named lambda because its coroutine reaches the captures through the closure
    // object, which must therefore live until the co_await ends. The job is cancelled when the
    // body returns or throws.
    co_await beside(job.begin(), body());
  });
}

TEST_F(NotificationJobTest, WithoutUserNotificationsOnlyTheFeedsAreMarked) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await add_account(pool, "a@example.com", strings("UCa"));
    co_await add_account(pool, "none@example.com", strings("UCz"));
    NotificationJob job(notices_, listeners_, database_.url(), pool, quick(false));
    const std::uint64_t noted = Pavona::Database::AccountChanges::now();
    // Waits for both effects: the flag in the row and the change noted for the account. The part
    // before the bar must stay empty, so a video id written to the account keeps this false until
    // the wait gives up.
    auto marked = [&]() -> Task<bool> {
      const std::string state = co_await state_of(pool, "a@example.com");
      co_return state == "|true" && !Pavona::Database::AccountChanges::unchanged_since("a@example.com", noted);
    };
    auto body = [&]() -> Task<void> {
      std::shared_ptr<Listener> listener = co_await register_listener();
      co_await until_listening(pool, listeners_of(listener));
      co_await notice("a1", "UCa", 1700000001);
      co_await eventually(marked, "the subscriber's feed marked");
      // The flush has already happened by now, so a payload it had sent for a1 would be queued
      // ahead of this marker and the next read would return that instead.
      co_await pool.exec("SELECT pg_notify('notifications', 'after')");
      {
        const auto got = co_await next_payload(*listener);
        EXPECT_EQ(got, "after");
      }
      {
        const auto got = co_await state_of(pool, "none@example.com");
        EXPECT_EQ(got, "|false");
      }
    };
    co_await beside(job.begin(), body());
  });
}

TEST_F(NotificationJobTest, NoticesOfAFailedFlushAreWrittenLater) {
  // Made before the loop runs so that it catches the job's first error line, which `failed` looks
  // for.
  LogCapture log;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await add_account(pool, "ab@example.com", strings("UCa", "UCb"));
    NotificationJob job(notices_, listeners_, database_.url(), pool, quick(true));
    auto failed = [&]() -> Task<bool> {
      co_return JobTests::logged(log, Level::Error, "NotificationJob: relation \"users\" does not exist");
    };
    // Any departure from the untouched state counts, even if only some of the notices are in. It
    // queries `users`, so it may be polled only after the table has its name back; before that the
    // query itself would throw.
    auto written = [&]() -> Task<bool> {
      const std::string state = co_await state_of(pool, "ab@example.com");
      co_return state != "|false";
    };
    auto body = [&]() -> Task<void> {
      // The table is moved away before the first notice is sent, so every flush of that notice
      // fails until the table returns.
      co_await pool.exec("ALTER TABLE users RENAME TO users_away");
      co_await notice("a1", "UCa", 1700000001);
      co_await eventually(failed, "a flush failed");
      // One notice has been sent so far and its flush failed, so a count of 1 shows that the job
      // still holds it for another try.
      EXPECT_EQ(job.pending(), 1u);
      co_await notice("b1", "UCb", 1700000002);
      co_await notice("a2", "UCa", 1700000003);
      co_await pool.exec("ALTER TABLE users_away RENAME TO users");
      co_await eventually(written, "the notices written");
      // `written` may be satisfied by a flush that carried only part of the notices. Three more
      // flush intervals, 150 ms in all, let the rest follow, and would also reveal an id written
      // twice.
      co_await Pavona::Core::sleep(3 * kShort);
      {
        const auto got = co_await state_of(pool, "ab@example.com");
        EXPECT_EQ(got, "a1,a2,b1|true");
      }
      EXPECT_EQ(job.pending(), 0u);
    };
    co_await beside(job.begin(), body());
  });
}

TEST_F(NotificationJobTest, ALostListenConnectionIsOpenedAgain) {
  LogCapture log;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    NotificationJob job(notices_, listeners_, database_.url(), pool, quick(true));
    auto body = [&]() -> Task<void> {
      std::shared_ptr<Listener> listener = co_await register_listener();
      co_await until_listening(pool, listeners_of(listener));
      // pg_stat_activity shows the last statement of an idle connection, so the pattern finds the
      // connection that last ran LISTEN. The query doing the search begins with SELECT and so does
      // not match itself.
      co_await pool.exec(
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND "
          "query LIKE 'LISTEN%'");
      // The backend ends a moment after pg_terminate_backend returns, and until it has, the old
      // connection still hears notices: the job first notices the loss, then listens again.
      auto lost = [&]() -> Task<bool> {
        co_await Pavona::Core::sleep(std::chrono::milliseconds(20));
        co_return JobTests::logged(log, Level::Warn, "NotificationJob: lost the notification connection (");
      };
      co_await eventually(lost, "the job noticing the lost connection");
      // The listener is not registered a second time. A probe that reaches it now shows both that
      // the job listens again and that it kept its registrations across the loss.
      co_await until_listening(pool, listeners_of(listener));
    };
    co_await beside(job.begin(), body());
  });
}

TEST_F(NotificationJobTest, AListenerThatStopsReadingMissesNoticesAndHoldsUpNoOther) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // Long enough that a listener read right away never misses what comes to it.
    NotificationJob::Settings settings = quick(true);
    // It also covers the drain in `until_listening`: the stalled listener has room for one
    // payload, so "ready" may have to wait for a probe to be read out before it fits.
    settings.listener_send_limit = std::chrono::milliseconds(500);
    NotificationJob job(notices_, listeners_, database_.url(), pool, settings);
    auto body = [&]() -> Task<void> {
      // Registered first, so the job tries it first: each notice reaches the reading listener
      // only after the job is done with the stalled one.
      std::shared_ptr<Listener> stalled = co_await register_listener(1);
      std::shared_ptr<Listener> reading = co_await register_listener();
      co_await until_listening(pool, listeners_of(stalled, reading));
      // "one" fills the stalled listener's buffer. "two" and "three" then each wait out the send
      // limit of 500 ms before they reach the reading listener, so the last can take about a
      // second, well within the 30 seconds `next_payload` allows.
      for (const char* payload : {"one", "two", "three"})
        co_await pool.exec("SELECT pg_notify('notifications', $1)", std::string(payload));
      for (const char* payload : {"one", "two", "three"}) {
        const std::string got = co_await next_payload(*reading);
        EXPECT_EQ(got, payload);
      }
      // The stalled listener kept what fitted in its buffer; it is still registered and
      // hears what comes once it reads again.
      EXPECT_EQ(stalled->size(), 1u);
      {
        const std::string got = co_await next_payload(*stalled);
        EXPECT_EQ(got, "one");
      }
      // Sent only after "one" was read out, so the buffer has room again and "four" arrives next.
      // "two" and "three" were given up on and do not turn up late.
      co_await pool.exec("SELECT pg_notify('notifications', 'four')");
      {
        const std::string got = co_await next_payload(*stalled);
        EXPECT_EQ(got, "four");
      }
    };
    co_await beside(job.begin(), body());
  });
}

}  // namespace
