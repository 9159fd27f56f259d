// A test process killed outright (as ctest's time-out or a developer's kill -9 does) takes
// every process its harness started with it: the server program, a program run as another
// user and PostgreSQL with all of its own processes.
#include "tests/support/process/child_process.hpp"
#include "tests/support/process/process_table.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(HarnessOwnerKilled, LeavesNoProcessBehind) {
  TestSupport::ChildProcess owner({NIMBREL_HARNESS_OWNER});
  const std::optional<std::string> ready = owner.wait_for_line("owner ready ", 2min);
  ASSERT_TRUE(ready) << owner.out() << owner.err();
  std::istringstream words(ready->substr(12));
  std::string cluster_folder, server_folder;
  words >> cluster_folder >> server_folder;

  const std::vector<TestSupport::ProcessEntry> started = TestSupport::descendants_of(owner.pid());
  std::map<std::string, int> names;
  for (const TestSupport::ProcessEntry& process : started) ++names[process.name];
  EXPECT_EQ(names["nimbrel-server"], 1) << testing::PrintToString(names);
  EXPECT_EQ(names["sleep"], 1) << testing::PrintToString(names);
  // The server with its own processes and at least one session of the program.
  EXPECT_GE(names["postgres"], 3) << testing::PrintToString(names);
  if (::geteuid() == 0) {
    for (const TestSupport::ProcessEntry& process : started)
      if (process.name == "sleep") {
        EXPECT_EQ(process.user, ::getpwnam("nobody")->pw_uid);
      }
  }

  owner.signal(SIGKILL);
  EXPECT_EQ(owner.wait(), TestSupport::ChildProcess::kSignalled);
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  std::vector<std::string> left;
  do {
    left.clear();
    for (const TestSupport::ProcessEntry& process : started)
      if (TestSupport::still_runs(process)) left.push_back(process.name + " " + std::to_string(process.pid));
    if (left.empty()) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < give_up);
  EXPECT_EQ(left, std::vector<std::string>{});

  std::error_code ignored;
  if (fs::path(cluster_folder).filename().string().starts_with("nimbrel-pg-")) fs::remove_all(cluster_folder, ignored);
  if (fs::path(server_folder).filename().string().starts_with("nimbrel-startup-"))
    fs::remove_all(server_folder, ignored);
}

}  // namespace
