/*
 * Checks how the data folder is chosen between a current folder, "Nimbrel", and a legacy one,
 * "Tessary", and what is moved from one to the other. Tests build a small tree in a temporary base
 * folder, resolve the root, then compare both the returned path and the files left on disk. A
 * process test passed into the call decides whether the pid in the legacy folder counts as
 * running, and a failing file manager brings out the error paths. The last tests use the real
 * process check and the root kept for the whole process.
 */
#include "bridge/protocol/app_data_directory.hpp"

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

using namespace Orvel::Bridge;

namespace {

using BridgeTest::listing;
using BridgeTest::readFile;
using BridgeTest::TempFolder;
using BridgeTest::tree;
using BridgeTest::writeFile;

// The real file system, with chosen operations made to fail.
class FailingFileManager : public LocalFileManager {
 public:
  // Matched by exact source path, so an entry must be spelled as the caller builds it, from the
  // same base folder.
  std::set<std::filesystem::path> failingMoves;
  bool failListing = false;
  // Something else creates the current folder while the rename fails.
  std::filesystem::path createOnFailedMove;

  bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (failingMoves.count(from)) {
      // The folder appears before the failure is reported, so a caller that looks again after the
      // failed move finds it.
      if (!createOnFailedMove.empty()) std::filesystem::create_directory(createOnFailedMove);
      return false;
    }
    return LocalFileManager::moveItem(from, to);
  }
  std::optional<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& folder) override {
    // No value means that the listing failed, which differs from an empty list for an empty
    // folder.
    if (failListing) return std::nullopt;
    return LocalFileManager::contentsOfDirectory(folder);
  }
};

// A process test that reports only 4242 running, and remembers what it was asked.
struct RecordingProcessTest {
  std::vector<std::int32_t> asked;
  // The returned function holds a pointer to this object, which must outlive it.
  AppDataDirectory::ProcessTest test() {
    return [this](std::int32_t pid) {
      asked.push_back(pid);
      return pid == 4242;
    };
  }
};

struct PidFileCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores and must be
  // unique in its table.
  const char* name;
  std::string pidFile;
  bool legacyInUse;
  // The ids the process test must be asked about, in order; empty means that no id could be read
  // and the test must not be called at all.
  std::vector<std::int32_t> asked;
};

// GoogleTest finds this by its name and argument types and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const PidFileCase& c, std::ostream* os) { *os << c.name; }

class PidFile : public testing::TestWithParam<PidFileCase> {};

// A legacy folder with a pid file and no current folder: either the legacy folder stays in
// use untouched, or it becomes the current folder.
TEST_P(PidFile, DecidesWhetherTheLegacyFolderIsInUse) {
  TempFolder base;
  writeFile(base / "Tessary/Postgres/postmaster.pid", GetParam().pidFile);
  writeFile(base / "Tessary/favorites.json", "[]");
  RecordingProcessTest processes;

  std::filesystem::path root = AppDataDirectory::resolveRootURL(base.path(), FileManager::standard(), processes.test());

  // Compares the whole list, so asking twice about one id fails as well.
  EXPECT_EQ(processes.asked, GetParam().asked);
  if (GetParam().legacyInUse) {
    EXPECT_EQ(root, base / "Tessary");
    EXPECT_EQ(listing(base.path()), "Tessary");
    EXPECT_EQ(listing(base / "Tessary"), "Postgres favorites.json");
  } else {
    EXPECT_EQ(root, base / "Nimbrel");
    EXPECT_EQ(listing(base.path()), "Nimbrel");
    // The pid file moves along with the rest of the folder, its content unchanged.
    EXPECT_EQ(readFile(base / "Nimbrel/Postgres/postmaster.pid"), GetParam().pidFile);
  }
}

// The id is read from the first line that is not empty, trimmed of Unicode white space. Empty
// lines before it are skipped, but a line of spaces counts as the first line and gives no id, even
// with 4242 below it. Zero and negative ids are still asked about, while 2147483648, one past the
// 32-bit range, is not. A byte that is not UTF-8 spoils the whole file, even after a readable
// first line.
INSTANTIATE_TEST_SUITE_P(
    Table, PidFile,
    testing::Values(
        PidFileCase{"postmaster", "4242\n/var/lib/pg\n1700000000\n", true, {4242}},
        PidFileCase{"leading_blank_lines", "\n\r\n\n4242\n", true, {4242}},
        PidFileCase{"padded_first_line", "  4242  \nmore\n", true, {4242}},
        PidFileCase{"tab_and_no_break_space", "\t4242\u00a0\u3000\n", true, {4242}},
        PidFileCase{"unicode_line_separator", "\u20284242\u2029x", true, {4242}},
        PidFileCase{"next_line_and_vertical_tab", "\u0085\v\f4242", true, {4242}},
        PidFileCase{"plus_sign", "+4242", true, {4242}}, PidFileCase{"other_process", "4243\n", false, {4243}},
        PidFileCase{"spaces_only_first_line", "   \n4242\n", false, {}}, PidFileCase{"zero", "0\n", false, {0}},
        PidFileCase{"negative", "-17\n", false, {-17}}, PidFileCase{"smallest", "-2147483648\n", false, {INT32_MIN}},
        PidFileCase{"largest", "2147483647\n", false, {INT32_MAX}},
        PidFileCase{"beyond_32_bits", "2147483648\n", false, {}},
        PidFileCase{"below_32_bits", "-2147483649\n", false, {}}, PidFileCase{"word", "abc\n", false, {}},
        PidFileCase{"trailing_letters", "4242x\n", false, {}}, PidFileCase{"inner_space", "42 42\n", false, {}},
        PidFileCase{"sign_only", "-\n", false, {}}, PidFileCase{"empty", "", false, {}},
        PidFileCase{"line_breaks_only", "\n\r\n\n", false, {}}, PidFileCase{"not_utf8", "4242\n\xff\n", false, {}}),
    [](const testing::TestParamInfo<PidFileCase>& info) { return info.param.name; });

// Describes the disk before the choice, the operations that fail during it, and the root and tree
// expected afterwards.
struct MigrationCase {
  const char* name;
  // Files under the base folder before the choice, as "path=content".
  std::vector<std::string> before;
  // Entries, relative to the base folder, whose moves fail.
  std::vector<std::string> failingMoves;
  bool failListing;
  // Another process creates the current folder while a move fails.
  bool currentAppearsOnFailedMove;
  const char* wantRoot;
  // The whole tree under the base folder afterwards (tree() of temp_folder.hpp).
  const char* wantTree;
};

void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }

class Migration : public testing::TestWithParam<MigrationCase> {};

// Compares the tree as well as the root, so a file lost, overwritten or moved by mistake fails the
// case even when the right folder is chosen.
TEST_P(Migration, ChoosesTheRootAndMovesWhatItMay) {
  TempFolder base;
  for (const std::string& file : GetParam().before) {
    // Splits at the first equals sign, so the content may hold more of them.
    auto equals = file.find('=');
    writeFile(base / file.substr(0, equals), file.substr(equals + 1));
  }
  FailingFileManager files;
  for (const std::string& entry : GetParam().failingMoves) files.failingMoves.insert(base / entry);
  files.failListing = GetParam().failListing;
  if (GetParam().currentAppearsOnFailedMove) files.createOnFailedMove = base / "Nimbrel";
  RecordingProcessTest processes;

  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), files, processes.test()), base / GetParam().wantRoot);

  EXPECT_EQ(tree(base.path()), GetParam().wantTree);
  // No case in this table has a pid file, so there is no process to ask about.
  EXPECT_TRUE(processes.asked.empty());
}

// With only a legacy folder, one rename moves everything. With both, entries move one by one: a
// name already taken in the current folder stays in legacy, and the legacy folder goes only once
// it is empty. If the single rename fails, legacy stays the root, unless the current folder has
// appeared meanwhile; then that is the root and the legacy files stay where they are. "Nimbrel/"
// in a tree stands for an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Table, Migration,
    testing::Values(
        MigrationCase{"no_folder_and_nothing_created", {}, {}, false, false, "Nimbrel", ""},
        MigrationCase{"only_current", {"Nimbrel/config.yml=x"}, {}, false, false, "Nimbrel", "Nimbrel/config.yml=x"},
        MigrationCase{"only_legacy_is_renamed",
                      {"Tessary/favorites.json=[1]", "Tessary/.hidden=h"},
                      {},
                      false,
                      false,
                      "Nimbrel",
                      "Nimbrel/.hidden=h; Nimbrel/favorites.json=[1]"},
        MigrationCase{"merge_keeps_current_and_leaves_taken_names_in_legacy",
                      {"Nimbrel/favorites.json=current", "Tessary/favorites.json=legacy",
                       "Tessary/subscriptions.json=subs", "Tessary/.hidden=h", "Tessary/Backups/one.json=b"},
                      {},
                      false,
                      false,
                      "Nimbrel",
                      "Nimbrel/.hidden=h; Nimbrel/Backups/one.json=b; "
                      "Nimbrel/favorites.json=current; Nimbrel/subscriptions.json=subs; "
                      "Tessary/favorites.json=legacy"},
        MigrationCase{
            "merge_removes_the_emptied_legacy_folder",
            {"Nimbrel/favorites.json=current", "Tessary/subscriptions.json=subs", "Tessary/Logs/pavona.log=log"},
            {},
            false,
            false,
            "Nimbrel",
            "Nimbrel/Logs/pavona.log=log; Nimbrel/favorites.json=current; "
            "Nimbrel/subscriptions.json=subs"},
        MigrationCase{"failed_move_in_the_merge_stays_in_legacy",
                      {"Nimbrel/favorites.json=current", "Tessary/subscriptions.json=subs", "Tessary/config.yml=cfg"},
                      {"Tessary/config.yml"},
                      false,
                      false,
                      "Nimbrel",
                      "Nimbrel/favorites.json=current; Nimbrel/subscriptions.json=subs; "
                      "Tessary/config.yml=cfg"},
        MigrationCase{"unlistable_legacy_is_left_alone",
                      {"Nimbrel/favorites.json=current", "Tessary/subscriptions.json=subs"},
                      {},
                      true,
                      false,
                      "Nimbrel",
                      "Nimbrel/favorites.json=current; Tessary/subscriptions.json=subs"},
        MigrationCase{"failed_rename_keeps_using_legacy",
                      {"Tessary/favorites.json=legacy"},
                      {"Tessary"},
                      false,
                      false,
                      "Tessary",
                      "Tessary/favorites.json=legacy"},
        MigrationCase{"failed_rename_while_current_appears",
                      {"Tessary/favorites.json=legacy"},
                      {"Tessary"},
                      false,
                      true,
                      "Nimbrel",
                      "Nimbrel/; Tessary/favorites.json=legacy"}),
    [](const testing::TestParamInfo<MigrationCase>& info) { return info.param.name; });

// Passes no process test, so the default one sees this running process. A legacy folder in use
// wins even though a current folder exists, and nothing is merged between them.
TEST(ResolveRootURL, ALegacyServerOfThisVeryProcessKeepsTheLegacyFolder) {
  TempFolder base;
  writeFile(base / "Tessary/Postgres/postmaster.pid", std::to_string(::getpid()) + "\n");
  writeFile(base / "Nimbrel/favorites.json", "current");
  EXPECT_EQ(AppDataDirectory::resolveRootURL(base.path(), FileManager::standard()), base / "Tessary");
  EXPECT_EQ(listing(base / "Tessary"), "Postgres");
  EXPECT_EQ(listing(base / "Nimbrel"), "favorites.json");
}

struct ProcessCase {
  const char* name;
  std::int32_t pid;
  bool running;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

// Gives the id of a process that has ended. Waiting for the child matters: until it is reaped it
// remains as a zombie, and its id still exists.
std::int32_t reapedChild() {
  pid_t child = ::fork();
  // Leaves without running exit handlers or flushing the output buffers copied from the parent,
  // which would otherwise print twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class DefaultIsProcessRunning : public testing::TestWithParam<ProcessCase> {};

// To kill(), 0 means the caller's process group and -1 every process it may signal, so a bare
// probe with those could succeed; here they must count as not running.
TEST_P(DefaultIsProcessRunning, AnswersForTheProcessId) {
  EXPECT_EQ(AppDataDirectory::defaultIsProcessRunning(GetParam().pid), GetParam().running);
}

// Process 1 exists on every system; an unprivileged caller is refused with EPERM, which
// still means that it exists.
INSTANTIATE_TEST_SUITE_P(Table, DefaultIsProcessRunning,
                         testing::Values(ProcessCase{"this_process", ::getpid(), true}, ProcessCase{"init", 1, true},
                                         ProcessCase{"reaped_child", reapedChild(), false},
                                         ProcessCase{"zero", 0, false}, ProcessCase{"minus_one", -1, false},
                                         ProcessCase{"smallest", INT32_MIN, false}),
                         [](const testing::TestParamInfo<ProcessCase>& info) { return info.param.name; });

TEST(RootURL, IsChosenOnceForEveryThreadAndKeptAfterTheDiskChanges) {
  TempFolder base;
  // Must come before the first rootURL() call in this process, since the choice is kept from then
  // on, and before the threads start, since changing the environment while others read it is a
  // data race.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", base.path().c_str(), 1), 0);
  writeFile(base / "Tessary/Postgres/postmaster.pid", std::to_string(::getpid()) + "\n");

  // Sized before the threads start: each writes its own element, so no lock is needed and nothing
  // is reallocated.
  std::vector<std::filesystem::path> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = AppDataDirectory::rootURL(); });
  }
  // Joining makes the writes of all threads visible to the comparison that follows.
  for (auto& thread : threads) thread.join();
  for (const auto& root : seen) EXPECT_EQ(root, base / "Tessary");

  // Without the pid file a new choice would rename the legacy folder, so the same answer and an
  // unchanged listing show that none was made.
  std::filesystem::remove(base / "Tessary/Postgres/postmaster.pid");
  EXPECT_EQ(AppDataDirectory::rootURL(), base / "Tessary");
  EXPECT_EQ(listing(base.path()), "Tessary");
}

}  // namespace
