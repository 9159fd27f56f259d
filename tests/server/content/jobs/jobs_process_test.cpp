// The `jobs` section of the configuration as the real server honours it: a job switched off
// there is registered but never started.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/server/startup/server_process.hpp"
#include "tests/support/run.hpp"

namespace {

struct SwitchCase {
  std::string name;
  std::string config;
  bool channels_started;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class JobSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(JobSwitches, StartOnlyTheJobsSwitchedOn) {
  TestSupport::TestDatabase database;
  StartupTest::WorkingFolder folder;
  const std::string config =
      StartupTest::config_text(database.url(), "log_level: debug\nchannel_threads: 1\n" + GetParam().config);
  StartupTest::ServerProcess server({}, {{"PAVONA_CONFIG", config}}, folder.path().string());
  // Debug lines may come before the ready line.
  const std::optional<std::string> ready = server.wait_for_line(StartupTest::kReadyPrefix);
  ASSERT_TRUE(ready) << server.out() << server.err();
  const int port = StartupTest::ready_port(*ready);
  ASSERT_NE(port, 0) << server.out() << server.err();
  // The jobs start before the server listens, and a started job logs at its first turn of the
  // loop: once a request made now is logged, a started job has said so.
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    std::string method = "GET";
    std::string target = "/no/such/page";
    co_await HttpTest::fetch(port, std::move(method), std::move(target));
  });
  ASSERT_TRUE(server.wait_for_output("302 GET /no/such/page")) << server.out();
  const bool started = server.out().find("RefreshChannelsJob: Refreshing all channels") != std::string::npos;
  EXPECT_EQ(started, GetParam().channels_started) << server.out();
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, JobSwitches,
    ::testing::Values(SwitchCase{"NoJobsSection", "", true},
                      SwitchCase{"SwitchedOff", "jobs:\n  refresh_channels:\n    enable: false\n", false},
                      SwitchCase{"SwitchedOn", "jobs:\n  refresh_channels:\n    enable: true\n", true},
                      SwitchCase{"AnotherJobSwitchedOff", "jobs:\n  refresh_feeds:\n    enable: false\n", true},
                      SwitchCase{"JobKeyWithNothing", "jobs:\n  refresh_channels:\n", true},
                      SwitchCase{"OtherSpellingIgnored", "jobs:\n  refresh-channels:\n    enable: false\n", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
