// The files module: private files and folders, whole writes to a descriptor, bounded reads and
// the XDG folders, against the real file system.
#include "lib/files/bounded_read.hpp"
#include "lib/files/descriptor.hpp"
#include "lib/files/private_files.hpp"
#include "lib/files/xdg_folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>

#include "tests/lib/files/temp_folder.hpp"

namespace fs = std::filesystem;
namespace Xdg = Files::XdgFolders;
using NimbrelTest::contentOf;
using NimbrelTest::modeOf;

namespace {

// Gives each test its own TempFolder. AtomicWrite and Folders below are aliases of this class, so
// a change here reaches both suites, while GoogleTest reports them under the alias names.
class PrivateFiles : public ::testing::Test {
 protected:
  // Counts direct entries, hidden ones included, without entering subfolders, so a temporary file
  // left beside the target raises the result.
  std::size_t entry_count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  NimbrelTest::TempFolder temp_{"nimbrel-files"};
  // Must follow temp_, since members are initialized in declaration order and this one reads
  // temp_.path().
  const fs::path folder_ = temp_.path();
};

using AtomicWrite = PrivateFiles;

TEST_F(AtomicWrite, CreatesTheFileWithTheGivenModeWhateverTheUmask) {
  const mode_t previous = ::umask(0);
  Files::write_atomically(folder_ / "secret", "key\n", 0600);
  Files::write_atomically(folder_ / "plain", "text", 0644);
  ::umask(previous);
  EXPECT_EQ(modeOf(folder_ / "secret"), 0600u);
  EXPECT_EQ(modeOf(folder_ / "plain"), 0644u);
  EXPECT_EQ(contentOf(folder_ / "secret"), "key\n");
}

TEST_F(AtomicWrite, IsPrivateUnlessAModeIsGiven) {
  // With no umask to hide a loose default, a file created with 0666 would show as 0666 and fail
  // the check. The umask belongs to the whole process, so it is put back before the check.
  const mode_t previous = ::umask(0);
  Files::write_atomically(folder_ / "marker", "");
  ::umask(previous);
  EXPECT_EQ(modeOf(folder_ / "marker"), 0600u);
}

TEST_F(AtomicWrite, ReplacesTheOldContentAndItsModeAndLeavesNoTemporaryFile) {
  { std::ofstream(folder_ / "config.yml") << "an older and much longer content than the new"; }
  ::chmod((folder_ / "config.yml").c_str(), 0666);
  // The old file is longer and has a looser mode. Writing in place without truncating would leave
  // "newolder and much...", and carrying the old mode over would leave 0666.
  Files::write_atomically(folder_ / "config.yml", "new", 0600);
  EXPECT_EQ(contentOf(folder_ / "config.yml"), "new");
  EXPECT_EQ(modeOf(folder_ / "config.yml"), 0600u);
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(AtomicWrite, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  { std::ofstream(folder_ / "target") << "untouched"; }
  fs::create_symlink(folder_ / "target", folder_ / "link");
  Files::write_atomically(folder_ / "link", "written", 0600);
  EXPECT_EQ(contentOf(folder_ / "target"), "untouched");
  // is_symlink looks at the entry itself. The content check below follows links, so by itself it
  // could not tell a replaced link from one written through.
  EXPECT_FALSE(fs::is_symlink(folder_ / "link"));
  EXPECT_EQ(contentOf(folder_ / "link"), "written");
}

TEST_F(AtomicWrite, FailsNamingThePathWhenTheFolderIsMissing) {
  const fs::path path = folder_ / "missing" / "file";
  try {
    Files::write_atomically(path, "x");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), path);
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

TEST_F(AtomicWrite, FailureOverAFolderLeavesNoTemporaryFile) {
  fs::create_directory(folder_ / "taken");
  { std::ofstream(folder_ / "taken" / "inside") << "x"; }
  EXPECT_THROW(Files::write_atomically(folder_ / "taken", "x"), fs::filesystem_error);
  EXPECT_EQ(entry_count(), 1u);
}

using Folders = PrivateFiles;

TEST_F(Folders, CreatesMissingFoldersWithTheModeWhateverTheUmaskAndLeavesExistingOnes) {
  ::chmod(folder_.c_str(), 0755);
  // A umask of 0077 would cut 0750 down to 0700, so finding 0750 shows that the mode is applied in
  // spite of it, on the intermediate folder a as well as on c.
  const mode_t previous = ::umask(0077);
  Files::create_folders(folder_ / "a" / "b" / "c", 0750);
  ::umask(previous);
  EXPECT_EQ(modeOf(folder_), 0755u);
  EXPECT_EQ(modeOf(folder_ / "a"), 0750u);
  EXPECT_EQ(modeOf(folder_ / "a" / "b" / "c"), 0750u);

  ::chmod((folder_ / "a").c_str(), 0711);
  // a, b and c exist by now, so the 0711 just given to a must survive this call, although the
  // default mode is 0700.
  Files::create_folders(folder_ / "a" / "b" / "c");
  // The trailing slash gives the path an empty last element, which must not get in the way of
  // making d with the default 0700.
  Files::create_folders(folder_ / "a" / "d/");
  EXPECT_EQ(modeOf(folder_ / "a"), 0711u);
  EXPECT_EQ(modeOf(folder_ / "a" / "d"), 0700u);
}

TEST_F(Folders, NamesTheFileThatStandsInTheWay) {
  { std::ofstream(folder_ / "file") << "x"; }
  // The file is first the wanted folder itself, then an ancestor two levels up. Both errors must
  // name folder_/file, which in the second case differs from the path asked for.
  for (const fs::path& wanted : {folder_ / "file", folder_ / "file" / "sub" / "deeper"}) {
    try {
      Files::create_folders(wanted);
      ADD_FAILURE() << "no error for " << wanted;
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.path1(), folder_ / "file");
      EXPECT_EQ(e.code(), std::errc::not_a_directory);
    }
  }
}

TEST(WriteAll, GoesOnUntilAPipeSmallerThanTheBytesHasTakenThemAll) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Files::Descriptor reading(ends[0]);
  Files::Descriptor writing(ends[1]);
  // Ten times what a pipe holds: each write takes only a part.
  std::string bytes(std::size_t{10} * 65536, '\0');
  // The pattern repeats after 251 bytes, which divides neither 4096 nor 65536, so swapped blocks
  // show, as they would not with zeros.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);

  std::string received;
  // Has to run alongside write_all: with nobody draining the pipe, a blocking write stops for good
  // once it is full.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(reading.get(), buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(Files::write_all(writing.get(), bytes));
  ::close(writing.release());
  // The writing end was closed just above through release(), so the reader gets 0 and its loop
  // ends; otherwise join would never return. received may be read here once the thread is done.
  reader.join();
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, AFailedWriteIsFalseWithTheReasonInErrno) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  Files::Descriptor writing(ends[1]);
  // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process.
  // Ignored, it lets the write fail with EPIPE instead.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  EXPECT_FALSE(Files::write_all(writing.get(), "nobody reads this"));
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
}

// One row of the table below. A row with content in want leaves error at {}; a row without it
// gives the code that read_bounded must throw.
struct ReadCase {
  const char* name;
  // Makes what is read in the folder and returns its path.
  fs::path (*make)(const fs::path& folder);
  std::size_t maxBytes;
  Files::Links links;
  // The content read, or the error's code.
  std::optional<std::string> want;
  std::errc error;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

fs::path ten_bytes(const fs::path& folder) {
  NimbrelTest::writeText(folder / "ten", "0123456789");
  return folder / "ten";
}

fs::path link_to_ten_bytes(const fs::path& folder) {
  fs::create_symlink(ten_bytes(folder), folder / "link");
  return folder / "link";
}

class BoundedRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BoundedRead, ReadsTheWholeFileOrFailsNamingItAndWhy) {
  const NimbrelTest::TempFolder folder("nimbrel-read");
  const fs::path path = GetParam().make(folder.path());
  const ReadCase& c = GetParam();

  EXPECT_EQ(Files::try_read_bounded(path, c.maxBytes, c.links), c.want);
  try {
    const std::string content = Files::read_bounded(path, c.maxBytes, c.links);
    // A string never equals an empty optional, so an unexpected success fails here in the rows
    // that want an error.
    EXPECT_EQ(content, c.want);
  } catch (const fs::filesystem_error& e) {
    EXPECT_FALSE(c.want) << e.what();
    EXPECT_EQ(e.code(), c.error) << e.what();
    EXPECT_EQ(e.path1(), path);
  }
}

// The bound is inclusive: ten bytes pass at 10 and fail at 9, and an empty file passes at 0.
// /proc/self/status reports size 0 yet holds more than 16 bytes, so the bound has to be kept while
// reading. A blocking open of the fifo would wait for a writer that does not come.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedRead,
    ::testing::Values(
        ReadCase{"up_to_the_bound", ten_bytes, 10, Files::Links::follow, "0123456789", {}},
        ReadCase{"over_the_bound", ten_bytes, 9, Files::Links::follow, std::nullopt, std::errc::file_too_large},
        ReadCase{"empty",
                 [](const fs::path& folder) {
                   NimbrelTest::writeText(folder / "empty", "");
                   return folder / "empty";
                 },
                 0,
                 Files::Links::follow,
                 "",
                 {}},
        // A file of the proc file system tells no size before it is read.
        ReadCase{"longer_than_its_size_said", [](const fs::path&) { return fs::path("/proc/self/status"); }, 16,
                 Files::Links::follow, std::nullopt, std::errc::file_too_large},
        ReadCase{"missing", [](const fs::path& folder) { return folder / "missing"; }, 10, Files::Links::follow,
                 std::nullopt, std::errc::no_such_file_or_directory},
        ReadCase{"folder", [](const fs::path& folder) { return folder; }, 10, Files::Links::follow, std::nullopt,
                 std::errc::is_a_directory},
        ReadCase{"fifo_without_a_writer",
                 [](const fs::path& folder) {
                   ::mkfifo((folder / "fifo").c_str(), 0600);
                   return folder / "fifo";
                 },
                 10, Files::Links::follow, std::nullopt, std::errc::invalid_argument},
        ReadCase{"link_followed", link_to_ten_bytes, 10, Files::Links::follow, "0123456789", {}},
        ReadCase{"link_refused", link_to_ten_bytes, 10, Files::Links::refuse, std::nullopt,
                 std::errc::too_many_symbolic_link_levels}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Sets an environment variable (or unsets it, for nullptr) for one test and restores it
// afterwards.
class ScopedVariable {
 public:
  // Copies the old value, since the pointer from getenv may become invalid once the variable
  // changes. A variable that was unset leaves old_ empty, so the destructor unsets it again, while
  // one that was an empty string is set back to empty.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

struct FolderCase {
  const char* name;
  // The value of each variable: XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME.
  const char* config;
  const char* data;
  const char* cache;
  const char* wantConfig;
  const char* wantData;
  const char* wantCache;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class XdgVariables : public ::testing::TestWithParam<FolderCase> {};

TEST_P(XdgVariables, NameTheFoldersWhenAbsolute) {
  // A fixed HOME makes the fallback paths predictable. These objects live to the end of the test,
  // so the variables hold during the calls below and are restored afterwards in reverse order.
  const ScopedVariable home("HOME", "/home/ada");
  const ScopedVariable config("XDG_CONFIG_HOME", GetParam().config);
  const ScopedVariable data("XDG_DATA_HOME", GetParam().data);
  const ScopedVariable cache("XDG_CACHE_HOME", GetParam().cache);
  EXPECT_EQ(Xdg::config_home(), GetParam().wantConfig);
  EXPECT_EQ(Xdg::data_home(), GetParam().wantData);
  EXPECT_EQ(Xdg::cache_home(), GetParam().wantCache);
}

// An empty or relative value counts as unset: conf yields /home/ada/.config, while /conf is taken
// as it is.
INSTANTIATE_TEST_SUITE_P(Table, XdgVariables,
                         ::testing::Values(FolderCase{"unset", nullptr, nullptr, nullptr, "/home/ada/.config",
                                                      "/home/ada/.local/share", "/home/ada/.cache"},
                                           FolderCase{"empty", "", "", "", "/home/ada/.config",
                                                      "/home/ada/.local/share", "/home/ada/.cache"},
                                           FolderCase{"set", "/conf", "/data", "/srv/cache", "/conf", "/data",
                                                      "/srv/cache"},
                                           FolderCase{"relative", "conf", "data", "cache", "/home/ada/.config",
                                                      "/home/ada/.local/share", "/home/ada/.cache"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(XdgHome, ARelativeHomeGivesWayToThePasswordDatabase) {
  // With no leading slash this must be passed over in favour of the account's entry for the
  // current user.
  const ScopedVariable home("HOME", "home/ada");
  // Unset, so that data_home has to build on the home folder.
  const ScopedVariable data("XDG_DATA_HOME", nullptr);
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Xdg::home(), entry->pw_dir);
  EXPECT_EQ(Xdg::data_home(), std::filesystem::path(entry->pw_dir) / ".local/share");
}

}  // namespace
