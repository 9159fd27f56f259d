/*
 * Lets plain test functions drive the server's asynchronous jobs and database code, by wrapping
 * coroutines in TestSupport::run. The database helpers share one pool, opened and migrated on
 * first use. run_passes starts a job beside a task that empties the notification queue, steps a
 * test clock from pass to pass, then stops the clock and checks how the job ended.
 */
#include "tests/server/jobs/job_fixture.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <sstream>
#include <utility>

#include "server/core/loop.hpp"
#include "server/core/time.hpp"
#include "server/database/channels.hpp"
#include "server/database/migrations.hpp"
#include "server/database/migrator.hpp"
#include "server/pg/pool.hpp"
#include "server/process/process_values.hpp"
#include "tests/support/run.hpp"

namespace JobsTest {

using Pavona::Core::Task;
namespace Pg = Pavona::Pg;

JobFixture::JobFixture() { Pavona::Process::create_notification_queues(); }

JobFixture::~JobFixture() = default;

Pg::Pool& JobFixture::pool() {
  if (!pool_) {
    pool_ = std::make_unique<Pg::Pool>(TestSupport::run([this]() -> Task<Pg::Pool> {
      Pg::Pool pool = co_await Pg::Pool::open(database_.url());
      // Takes the migrator's output, which is dropped with the stream.
      std::ostringstream quiet;
      Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
      co_await migrator.migrate();
      co_return pool;
    }));
  }
  return *pool_;
}

void JobFixture::insert_channel(const Pavona::PavonaChannel& channel) {
  TestSupport::run([&]() -> Task<void> { co_await Pavona::Database::Channels::insert(pool(), channel); });
}

std::optional<Pavona::PavonaChannel> JobFixture::channel(const std::string& id) {
  return TestSupport::run([&]() -> Task<std::optional<Pavona::PavonaChannel>> {
    std::optional<Pavona::PavonaChannel> row = co_await Pavona::Database::Channels::select(pool(), id);
    co_return row;
  });
}

void JobFixture::execute(const std::string& sql) {
  TestSupport::run([&]() -> Task<void> { co_await pool().execute_script(sql); });
}

std::vector<std::string> JobFixture::lines_with(std::string_view part) const {
  std::vector<std::string> found;
  for (const std::string& line : log_lines())
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// `settled` must be callable, as it is called without a check, while `between` may be empty. With
// passes = 3, `between` runs after each of the three passes but the clock advances just twice,
// because the last pass is followed by the stop.
void JobFixture::run_passes(Pavona::Jobs::BaseJob& job, TestSupport::TestClock& clock, int passes,
                            std::function<bool()> settled, std::function<Pavona::Core::Task<void>(int)> between) {
  TestSupport::run([&]() -> Task<void> {
    bool ended = false;
    bool draining = true;
    std::exception_ptr error;
    auto drain = [&]() -> Task<void> {
      auto& queue = Pavona::Process::NOTIFICATION_QUEUE();
      while (draining) {
        try {
          // The 10 ms limit makes the loop look at `draining` again even when no notification
          // arrives.
          co_await queue.receive(Pavona::Core::after(std::chrono::milliseconds(10)));
        } catch (const Pavona::Core::TimeoutError&) {
        }
      }
    };
    Pavona::Core::spawn(drain(), "drain");
    Pavona::Core::spawn(TestSupport::run_job(job.begin(), ended, error), job.name());
    for (int pass = 1; pass <= passes; ++pass) {
      // A pass is over when the clock's held count equals the pass number and `settled` agrees. A
      // job that ends early also ends the wait, so its error is reported below instead of a
      // timeout here.
      co_await TestSupport::wait_until(
          [&] { return ended || (clock.held_count() == static_cast<std::size_t>(pass) && settled()); },
          "the job ends a pass");
      if (ended) break;
      if (between) co_await between(pass);
      if (pass < passes) clock.advance();
    }
    clock.stop();
    co_await TestSupport::wait_until([&] { return ended; }, "the job stops");
    draining = false;
    // The spawned drain uses this coroutine's locals by reference. The 20 ms outlast its 10 ms
    // receive, giving it time to see the flag and finish before they are destroyed.
    co_await Pavona::Core::sleep(std::chrono::milliseconds(20));
    try {
      // Stopped, raised through the stopped clock, is the one expected ending; a normal return or
      // another standard exception fails the test.
      if (error) std::rethrow_exception(error);
      ADD_FAILURE() << job.name() << " ended without an error";
    } catch (const TestSupport::TestClock::Stopped&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << job.name() << " ended: " << e.what();
    }
  });
}

}  // namespace JobsTest
