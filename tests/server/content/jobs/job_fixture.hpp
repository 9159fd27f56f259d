#pragma once
// What the database tests of the jobs share: the platform fixture (a loopback fake for the
// platform's names, the process's configuration, the log lines), a migrated test database
// with a pool, rows of `channels`, and a job run pass by pass under a test clock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/base/core/task.hpp"
#include "server/base/process/video_notification.hpp"
#include "server/base/records/pavona_channel.hpp"
#include "server/content/jobs/base_job.hpp"
#include "tests/support/jobs/test_clock.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

namespace Pavona::Pg {
class Pool;
}

namespace JobsTest {

class JobFixture : public BackendTest::Fixture {
 protected:
  JobFixture();
  ~JobFixture() override;

  // A pool on the test database, migrated, unless one was installed in pool_ before.
  Pavona::Pg::Pool& pool();
  void insert_channel(const Pavona::PavonaChannel& channel);
  std::optional<Pavona::PavonaChannel> channel(const std::string& id);
  void execute(const std::string& sql);

  // The log lines (as "[level] text") that contain `part`.
  std::vector<std::string> lines_with(std::string_view part) const;
  std::size_t count_lines(std::string_view part) const { return lines_with(part).size(); }

  // Starts the job's begin() and waits, for each of `passes` passes, until the clock holds
  // the job at its interval and `settled` holds; then calls `between` with the pass number
  // and lets the job go on, or, after the last pass, stops it and waits for it to end. The
  // notices of new videos are drained meanwhile. Fails the test when the job ends otherwise.
  void run_passes(
      Pavona::Jobs::BaseJob& job, TestSupport::TestClock& clock, int passes,
      std::function<bool()> settled = [] { return true; }, std::function<Pavona::Core::Task<void>(int)> between = {});

  // The same for several jobs at once, each with its own clock: a pass ends when every clock
  // holds its job.
  struct Run {
    Pavona::Jobs::BaseJob& job;
    TestSupport::TestClock& clock;
  };
  void run_together(
      std::vector<Run> runs, int passes, std::function<bool()> settled = [] { return true; },
      std::function<Pavona::Core::Task<void>(int)> between = {});

  TestSupport::TestDatabase database_;
  std::unique_ptr<Pavona::Pg::Pool> pool_;
  // The new channel videos the jobs announce, drained while the jobs run.
  Pavona::Process::NotificationQueue notices_{Pavona::Process::kNotificationQueueCapacity};
};

}  // namespace JobsTest
