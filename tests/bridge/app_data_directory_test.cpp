#include "bridge/protocol/app_data_directory.hpp"

#include "bridge/protocol/user_folders.hpp"
#include "tests/bridge/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace {

using BridgeTest::listing;
using BridgeTest::readFile;
using BridgeTest::TempFolder;
using BridgeTest::writeFile;

// The real file system, with chosen operations made to fail.
class FailingFileManager : public LocalFileManager {
 public:
  std::set<std::filesystem::path> failingMoves;
  bool failListing = false;
  // Something else creates the current folder while the rename fails.
  std::filesystem::path createOnFailedMove;

  bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (failingMoves.count(from)) {
      if (!createOnFailedMove.empty()) std::filesystem::create_directory(createOnFailedMove);
      return false;
    }
    return LocalFileManager::moveItem(from, to);
  }
  std::optional<std::vector<std::string>> contentsOfDirectory(
      const std::filesystem::path& folder) override {
    if (failListing) return std::nullopt;
    return LocalFileManager::contentsOfDirectory(folder);
  }
};

// A process test that reports only 4242 running, and remembers what it was asked.
struct RecordingProcessTest {
  std::vector<std::int32_t> asked;
  AppDataDirectory::ProcessTest test() {
    return [this](std::int32_t pid) {
      asked.push_back(pid);
      return pid == 4242;
    };
  }
};

struct PidFileCase {
  const char* name;
  std::string pidFile;
  bool legacyInUse;
  std::vector<std::int32_t> asked;
};

void PrintTo(const PidFileCase& c, std::ostream* os) { *os << c.name; }

class PidFile : public testing::TestWithParam<PidFileCase> {};

// A legacy folder with a pid file and no current folder: either the legacy folder stays in
// use untouched, or it becomes the current folder.
TEST_P(PidFile, DecidesWhetherTheLegacyFolderIsInUse) {
  TempFolder base;
  writeFile(base / "Tessary/Postgres/postmaster.pid", GetParam().pidFile);
  writeFile(base / "Tessary/favorites.json", "[]");
  RecordingProcessTest processes;

  std::filesystem::path root =
      AppDataDirectory::resolveRootURL(base.path(), FileManager::standard(), processes.test());

  EXPECT_EQ(processes.asked, GetParam().asked);
  if (GetParam().legacyInUse) {
    EXPECT_EQ(root, base / "Tessary");
    EXPECT_EQ(listing(base.path()), "Tessary");
    EXPECT_EQ(listing(base / "Tessary"), "Postgres favorites.json");
  } else {
    EXPECT_EQ(root, base / "Nimbrel");
    EXPECT_EQ(listing(base.path()), "Nimbrel");
    EXPECT_EQ(readFile(base / "Nimbrel/Postgres/postmaster.pid"), GetParam().pidFile);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PidFile,
    testing::Values(
        PidFileCase{"postmaster", "4242\n/var/lib/pg\n1700000000\n", true, {4242}},
        PidFileCase{"leading_blank_lines", "\n\r\n\n4242\n", true, {4242}},
        PidFileCase{"padded_first_line", "  4242  \nmore\n", true, {4242}},
        PidFileCase{"tab_and_no_break_space", "\t4242\u00a0\u3000\n", true, {4242}},
        PidFileCase{"unicode_line_separator", "\u20284242\u2029x", true, {4242}},
        PidFileCase{"next_line_and_vertical_tab", "\u0085\v\f4242", true, {4242}},
        PidFileCase{"plus_sign", "+4242", true, {4242}},
        PidFileCase{"other_process", "4243\n", false, {4243}},
        PidFileCase{"spaces_only_first_line", "   \n4242\n", false, {}},
        PidFileCase{"zero", "0\n", false, {0}},
        PidFileCase{"negative", "-17\n", false, {-17}},
        PidFileCase{"smallest", "-2147483648\n", false, {INT32_MIN}},
        PidFileCase{"largest", "2147483647\n", false, {INT32_MAX}},
        PidFileCase{"beyond_32_bits", "2147483648\n", false, {}},
        PidFileCase{"below_32_bits", "-2147483649\n", false, {}},
        PidFileCase{"word", "abc\n", false, {}},
        PidFileCase{"trailing_letters", "4242x\n", false, {}},
        PidFileCase{"inner_space", "42 42\n", false, {}},
        PidFileCase{"sign_only", "-\n", false, {}},
        PidFileCase{"empty", "", false, {}},
        PidFileCase{"line_breaks_only", "\n\r\n\n", false, {}},
        PidFileCase{"not_utf8", "4242\n\xff\n", false, {}}),
    [](const testing::TestParamInfo<PidFileCase>& info) { return info.param.name; });

TEST(ResolveRootURL, NoFolderGivesTheCurrentPathAndCreatesNothing) {
  TempFolder base;
  RecordingProcessTest processes;
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), FileManager::standard(),
                                             processes.test()),
            base / "Nimbrel");
  EXPECT_EQ(listing(base.path()), "");
  EXPECT_TRUE(processes.asked.empty());
}

TEST(ResolveRootURL, OnlyTheCurrentFolderIsKeptAsItIs) {
  TempFolder base;
  writeFile(base / "Nimbrel/config.yml", "x");
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), FileManager::standard()),
            base / "Nimbrel");
  EXPECT_EQ(listing(base / "Nimbrel"), "config.yml");
}

TEST(ResolveRootURL, LegacyFolderWithoutPostgresIsRenamed) {
  TempFolder base;
  writeFile(base / "Tessary/favorites.json", "[1]");
  writeFile(base / "Tessary/.hidden", "h");
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), FileManager::standard()),
            base / "Nimbrel");
  EXPECT_EQ(listing(base.path()), "Nimbrel");
  EXPECT_EQ(listing(base / "Nimbrel"), ".hidden favorites.json");
}

TEST(ResolveRootURL, MergeKeepsCurrentEntriesAndLeavesTakenNamesInLegacy) {
  TempFolder base;
  writeFile(base / "Nimbrel/favorites.json", "current");
  writeFile(base / "Tessary/favorites.json", "legacy");
  writeFile(base / "Tessary/subscriptions.json", "subs");
  writeFile(base / "Tessary/.hidden", "h");
  writeFile(base / "Tessary/Backups/one.json", "b");

  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), FileManager::standard()),
            base / "Nimbrel");

  EXPECT_EQ(readFile(base / "Nimbrel/favorites.json"), "current");
  EXPECT_EQ(readFile(base / "Tessary/favorites.json"), "legacy");
  EXPECT_EQ(listing(base / "Tessary"), "favorites.json");
  EXPECT_EQ(listing(base / "Nimbrel"), ".hidden Backups favorites.json subscriptions.json");
  EXPECT_EQ(readFile(base / "Nimbrel/Backups/one.json"), "b");
}

TEST(ResolveRootURL, MergeRemovesTheEmptiedLegacyFolder) {
  TempFolder base;
  writeFile(base / "Nimbrel/favorites.json", "current");
  writeFile(base / "Tessary/subscriptions.json", "subs");
  writeFile(base / "Tessary/Logs/pavona.log", "log");
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), FileManager::standard()),
            base / "Nimbrel");
  EXPECT_EQ(listing(base.path()), "Nimbrel");
  EXPECT_EQ(listing(base / "Nimbrel"), "Logs favorites.json subscriptions.json");
}

TEST(ResolveRootURL, AFailedMoveDuringTheMergeLeavesThatEntryInLegacy) {
  TempFolder base;
  writeFile(base / "Nimbrel/favorites.json", "current");
  writeFile(base / "Tessary/subscriptions.json", "subs");
  writeFile(base / "Tessary/config.yml", "cfg");
  FailingFileManager files;
  files.failingMoves.insert(base / "Tessary/config.yml");
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), files), base / "Nimbrel");
  EXPECT_EQ(listing(base / "Tessary"), "config.yml");
  EXPECT_EQ(listing(base / "Nimbrel"), "favorites.json subscriptions.json");
}

TEST(ResolveRootURL, AnUnlistableLegacyFolderIsLeftAlone) {
  TempFolder base;
  writeFile(base / "Nimbrel/favorites.json", "current");
  writeFile(base / "Tessary/subscriptions.json", "subs");
  FailingFileManager files;
  files.failListing = true;
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), files), base / "Nimbrel");
  EXPECT_EQ(listing(base / "Tessary"), "subscriptions.json");
  EXPECT_EQ(listing(base / "Nimbrel"), "favorites.json");
}

TEST(ResolveRootURL, AFailedRenameKeepsUsingTheLegacyFolder) {
  TempFolder base;
  writeFile(base / "Tessary/favorites.json", "legacy");
  FailingFileManager files;
  files.failingMoves.insert(base / "Tessary");
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), files), base / "Tessary");
  EXPECT_EQ(listing(base.path()), "Tessary");
  EXPECT_EQ(listing(base / "Tessary"), "favorites.json");
}

TEST(ResolveRootURL, AFailedRenameWhileAnotherProcessCreatedTheCurrentFolderGivesCurrent) {
  TempFolder base;
  writeFile(base / "Tessary/favorites.json", "legacy");
  FailingFileManager files;
  files.failingMoves.insert(base / "Tessary");
  files.createOnFailedMove = base / "Nimbrel";
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), files), base / "Nimbrel");
}

TEST(ResolveRootURL, ALegacyServerOfThisVeryProcessKeepsTheLegacyFolder) {
  TempFolder base;
  writeFile(base / "Tessary/Postgres/postmaster.pid", std::to_string(::getpid()) + "\n");
  writeFile(base / "Nimbrel/favorites.json", "current");
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), FileManager::standard()),
            base / "Tessary");
  EXPECT_EQ(listing(base / "Tessary"), "Postgres");
  EXPECT_EQ(listing(base / "Nimbrel"), "favorites.json");
}

struct ProcessCase {
  const char* name;
  std::int32_t pid;
  bool running;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

std::int32_t reapedChild() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class DefaultIsProcessRunning : public testing::TestWithParam<ProcessCase> {};

TEST_P(DefaultIsProcessRunning, AnswersForTheProcessId) {
  EXPECT_EQ(AppDataDirectory::defaultIsProcessRunning(GetParam().pid), GetParam().running);
}

// Process 1 exists on every system; an unprivileged caller is refused with EPERM, which
// still means that it exists.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultIsProcessRunning,
    testing::Values(ProcessCase{"this_process", ::getpid(), true},
                    ProcessCase{"init", 1, true},
                    ProcessCase{"reaped_child", reapedChild(), false},
                    ProcessCase{"zero", 0, false}, ProcessCase{"minus_one", -1, false},
                    ProcessCase{"smallest", INT32_MIN, false}),
    [](const testing::TestParamInfo<ProcessCase>& info) { return info.param.name; });

TEST(RootURL, IsChosenOnceForEveryThreadAndKeptAfterTheDiskChanges) {
  TempFolder base;
  ASSERT_EQ(::setenv("XDG_DATA_HOME", base.path().c_str(), 1), 0);
  writeFile(base / "Tessary/Postgres/postmaster.pid", std::to_string(::getpid()) + "\n");

  std::vector<std::filesystem::path> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = AppDataDirectory::rootURL(); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& root : seen) EXPECT_EQ(root, base / "Tessary");

  std::filesystem::remove(base / "Tessary/Postgres/postmaster.pid");
  EXPECT_EQ(AppDataDirectory::rootURL(), base / "Tessary");
  EXPECT_EQ(listing(base.path()), "Tessary");
}

struct FolderCase {
  const char* name;
  const char* xdgDataHome;
  const char* xdgConfigHome;
  const char* home;
  const char* wantData;
  const char* wantConfig;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class UserFolderVariables : public testing::TestWithParam<FolderCase> {};

void setOrUnset(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST_P(UserFolderVariables, NameTheDataAndConfigFolders) {
  setOrUnset("XDG_DATA_HOME", GetParam().xdgDataHome);
  setOrUnset("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
  setOrUnset("HOME", GetParam().home);
  EXPECT_EQ(UserFolders::dataHome(), GetParam().wantData);
  EXPECT_EQ(UserFolders::configHome(), GetParam().wantConfig);
}

// A relative XDG variable is ignored, as the base-directory rules ask.
INSTANTIATE_TEST_SUITE_P(
    Table, UserFolderVariables,
    testing::Values(FolderCase{"defaults", nullptr, nullptr, "/home/ada", "/home/ada/.local/share",
                               "/home/ada/.config"},
                    FolderCase{"empty_variables", "", "", "/home/ada", "/home/ada/.local/share",
                               "/home/ada/.config"},
                    FolderCase{"set", "/data", "/conf", "/home/ada", "/data", "/conf"},
                    FolderCase{"relative", "data", "conf", "/home/ada", "/home/ada/.local/share",
                               "/home/ada/.config"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
