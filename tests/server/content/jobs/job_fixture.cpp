/*
 * Runs jobs that would loop forever for a fixed number of passes, and gives tests short blocking
 * calls for the database around them. The jobs, a task that empties the notice queue and the
 * controlling coroutine share one run of the loop. The controller waits until the clocks hold
 * their jobs, calls the test's hook, lets the clocks go on, and finally stops them. A job is
 * expected to end with the clock's Stopped exception, and other ends are test failures.
 */
#include "tests/server/content/jobs/job_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "server/base/core/loop.hpp"
#include "server/base/core/time.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/channels.hpp"
#include "tests/support/pg/migrated_pool.hpp"
#include "tests/support/run.hpp"

namespace JobsTest {

using Pavona::Core::Task;
namespace Pg = Pavona::Pg;

// Constructor and destructor are defined here because the header only declares Pool, and the
// unique_ptr member needs the complete type to destroy it.
JobFixture::JobFixture() = default;

JobFixture::~JobFixture() = default;

Pg::Pool& JobFixture::pool() {
  // Opened on first use, so a pool that a test put into pool_ beforehand is kept and nothing is
  // migrated here.
  if (!pool_) pool_ = TestSupport::migrated_pool(database_.url());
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

void JobFixture::run_passes(Pavona::Jobs::BaseJob& job, TestSupport::TestClock& clock, int passes,
                            std::function<bool()> settled, std::function<Task<void>(int)> between) {
  run_together({{job, clock}}, passes, std::move(settled), std::move(between));
}

void JobFixture::run_together(std::vector<Run> runs, int passes, std::function<bool()> settled,
                              std::function<Task<void>(int)> between) {
  TestSupport::run([&]() -> Task<void> {
    const std::size_t count = runs.size();
    // Not vector<bool>, whose elements cannot be bound to the char& that watch takes. Both vectors
    // have their final size from the start, so the references into them stay valid while the jobs
    // run.
    std::vector<char> ended(count, 0);
    std::vector<std::exception_ptr> errors(count);
    bool draining = true;
    // Throws the notices away, so that a job cannot get stuck on a full queue. The deadline of 10
    // ms makes the loop look at draining again even when no notice comes.
    auto drain = [&]() -> Task<void> {
      auto& queue = notices_;
      while (draining) {
        try {
          co_await queue.receive(Pavona::Core::after(std::chrono::milliseconds(10)));
        } catch (const Pavona::Core::TimeoutError&) {
        }
      }
    };
    // Captures nothing and takes what it needs as parameters, which live in the coroutine's own
    // frame. The flag is set after run_job is through, so whoever sees it can already read the
    // error.
    auto watch = [](Task<void> job, char& flag, std::exception_ptr& error) -> Task<void> {
      bool done = false;
      co_await TestSupport::run_job(std::move(job), done, error);
      flag = 1;
    };
    auto any_ended = [&] { return std::find(ended.begin(), ended.end(), 1) != ended.end(); };
    auto all_ended = [&] { return std::find(ended.begin(), ended.end(), 0) == ended.end(); };
    Pavona::Core::spawn(drain(), "drain");
    for (std::size_t i = 0; i < count; ++i)
      Pavona::Core::spawn(watch(runs[i].job.begin(), ended[i], errors[i]), runs[i].job.name());
    for (int pass = 1; pass <= passes; ++pass) {
      // The held count grows over the passes, so in pass 2 each clock must show 2. A job that has
      // ended also finishes the wait, since its clock would never reach the count. settled is
      // asked only once the clocks hold their jobs.
      auto pass_ended = [&] {
        if (any_ended()) return true;
        for (const Run& run : runs)
          if (run.clock.held_count() != static_cast<std::size_t>(pass)) return false;
        return settled();
      };
      co_await TestSupport::wait_until(pass_ended, "the jobs end a pass");
      if (any_ended()) break;
      if (between) co_await between(pass);
      // After the last pass the jobs stay held, so that stop() meets them at their interval and
      // not in the middle of new work.
      if (pass < passes)
        for (const Run& run : runs) run.clock.advance();
    }
    for (const Run& run : runs) run.clock.stop();
    co_await TestSupport::wait_until(all_ended, "the jobs stop");
    draining = false;
    // Twice the drain's deadline, to let it see the flag and end before the locals it refers to
    // are destroyed.
    co_await Pavona::Core::sleep(std::chrono::milliseconds(20));
    for (std::size_t i = 0; i < count; ++i) {
      try {
        // Rethrown to sort the errors by type. The failures recorded here are not fatal, so with
        // several jobs each one gets its own report.
        if (errors[i]) std::rethrow_exception(errors[i]);
        ADD_FAILURE() << runs[i].job.name() << " ended without an error";
      } catch (const TestSupport::TestClock::Stopped&) {
      } catch (const std::exception& e) {
        ADD_FAILURE() << runs[i].job.name() << " ended: " << e.what();
      }
    }
  });
}

}  // namespace JobsTest
