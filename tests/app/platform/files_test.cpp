/*
 * Exercises the file helpers on a real temporary folder: atomic writes, bounded reads, folder
 * creation and the UTF-8 check. The suites that touch the disk are aliases of one fixture, so each
 * test gets a fresh folder, and counting its entries afterwards shows whether a write left
 * anything behind. The UTF-8 cases need no folder and run as a parameterized suite of their own.
 */
#include "app/platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/app/test_files.hpp"

namespace fs = std::filesystem;
using namespace Nimbrel::Platform;
using NimbrelTest::contentOf;
using NimbrelTest::modeOf;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  // Counts direct entries only, without descending, so a leftover temporary file beside the target
  // raises the count.
  std::size_t entryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  NimbrelTest::TempFolder temp_{"nimbrel-files"};
  // Initialized from temp_, so it must stay declared after it.
  const fs::path folder_ = temp_.path();
};

using AtomicWrite = FilesTest;

TEST_F(AtomicWrite, CreatesTheFileWithTheGivenModeWhateverTheUmask) {
  // A cleared umask lets an overly wide mode show: under 022, a file created with 0666 would read
  // as 0644 and pass for the second case.
  const mode_t previous = ::umask(0);
  writeFileAtomically(folder_ / "secret", "key\n", 0600);
  writeFileAtomically(folder_ / "plain", "text", 0644);
  ::umask(previous);
  EXPECT_EQ(modeOf(folder_ / "secret"), 0600u);
  EXPECT_EQ(modeOf(folder_ / "plain"), 0644u);
  EXPECT_EQ(contentOf(folder_ / "secret"), "key\n");
}

TEST_F(AtomicWrite, ReplacesTheOldContentAndItsModeAndLeavesNoTemporaryFile) {
  {
    // The unnamed stream closes at the end of this statement, so the longer text is on disk before
    // the replacement and would leave a tail if it were merely overwritten.
    std::ofstream(folder_ / "config.yml") << "an older and much longer content than the new";
  }
  ::chmod((folder_ / "config.yml").c_str(), 0666);
  // The old file has 0666 here, so reading 0600 afterwards proves that the mode comes from the
  // argument.
  writeFileAtomically(folder_ / "config.yml", "new", 0600);
  EXPECT_EQ(contentOf(folder_ / "config.yml"), "new");
  EXPECT_EQ(modeOf(folder_ / "config.yml"), 0600u);
  EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicWrite, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  {
    std::ofstream(folder_ / "target") << "untouched";
  }
  fs::create_symlink(folder_ / "target", folder_ / "link");
  writeFileAtomically(folder_ / "link", "written", 0600);
  EXPECT_EQ(contentOf(folder_ / "target"), "untouched");
  EXPECT_FALSE(fs::is_symlink(folder_ / "link"));
  EXPECT_EQ(contentOf(folder_ / "link"), "written");
}

TEST_F(AtomicWrite, FailsNamingThePathWhenTheFolderIsMissing) {
  const fs::path path = folder_ / "missing" / "file";
  try {
    writeFileAtomically(path, "x");
    // FAIL returns from the test instead of throwing, so the handler below does not see it.
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

TEST_F(AtomicWrite, FailureOverAFolderLeavesNoTemporaryFile) {
  fs::create_directory(folder_ / "taken");
  {
    // With a file inside, the folder cannot give way even to the removal of an empty directory.
    std::ofstream(folder_ / "taken" / "inside") << "x";
  }
  EXPECT_THROW(writeFileAtomically(folder_ / "taken", "x"), std::system_error);
  EXPECT_EQ(entryCount(), 1u);
}

using BoundedRead = FilesTest;

TEST_F(BoundedRead, ReadsUpToTheBoundAndRefusesMore) {
  {
    std::ofstream(folder_ / "ten") << "0123456789";
  }
  EXPECT_EQ(readFileBounded(folder_ / "ten", 10), "0123456789");
  // One byte too many yields nothing at all, not the first nine bytes.
  EXPECT_EQ(readFileBounded(folder_ / "ten", 9), std::nullopt);
  EXPECT_EQ(readFileBounded(folder_ / "missing", 10), std::nullopt);
  EXPECT_EQ(readFileBounded(folder_, 10), std::nullopt);
}

TEST_F(BoundedRead, DoesNotHangOnAFifo) {
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(readFileBounded(folder_ / "fifo", 10), std::nullopt);
}

using Folders = FilesTest;

TEST_F(Folders, CreatesMissingFoldersWithTheModeAndLeavesExistingOnes) {
  ::chmod(folder_.c_str(), 0755);
  createFolders(folder_ / "a" / "b", 0700);
  EXPECT_EQ(modeOf(folder_), 0755u);
  EXPECT_EQ(modeOf(folder_ / "a"), 0700u);
  EXPECT_EQ(modeOf(folder_ / "a" / "b"), 0700u);
  // Repeating the call on existing folders must not throw.
  createFolders(folder_ / "a" / "b", 0700);
  {
    std::ofstream(folder_ / "file") << "x";
  }
  EXPECT_THROW(createFolders(folder_ / "file" / "sub"), std::system_error);
}

struct Utf8Case {
  std::string text;
  bool valid;
};

// GoogleTest finds this by argument lookup and shows the text of a failing case instead of the raw
// bytes of the struct.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, MatchesTheEncodingRules) {
  EXPECT_EQ(isValidUtf8(GetParam().text), GetParam().valid);
}

// In the last two cases, 0xFF can start no sequence, and 0x80 is a continuation byte with no lead
// byte before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Validity,
    ::testing::Values(Utf8Case{"", true}, Utf8Case{"plain", true},
                      Utf8Case{"\xE6\xAD\xA3\xE5\x9C\xA8", true},      // 正在
                      Utf8Case{"\xF0\x9F\x98\x80", true},              // an emoji
                      Utf8Case{"\xC3", false},                          // cut short
                      Utf8Case{"\xC0\xAF", false},                      // over-long "/"
                      Utf8Case{"\xED\xA0\x80", false},                  // a surrogate
                      Utf8Case{"\xF4\x90\x80\x80", false},              // above U+10FFFF
                      Utf8Case{"\xFF", false}, Utf8Case{"a\x80", false}));

}  // namespace
