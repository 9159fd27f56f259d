/*
 * Checks atomic file writes against the real file system by looking at what is left in the folder:
 * content, mode, kind of entry and number of entries. Each test gets its own TempFolder from the
 * fixture, which also counts the entries so that a leftover temporary file shows. The tests cover
 * new files, replaced files and links, and two failures: a missing parent folder and a folder
 * standing at the target path.
 */
#include "lib/files/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/lib/files/temp_folder.hpp"

namespace fs = std::filesystem;
using NimbrelTest::contentOf;
using NimbrelTest::modeOf;

namespace {

class AtomicWrite : public ::testing::Test {
 protected:
  std::size_t entryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  NimbrelTest::TempFolder temp_{"nimbrel-files"};
  // Initialized from temp_, so it must stay declared after it.
  const fs::path folder_ = temp_.path();
};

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
  // With the umask cleared, a file created with 0666 would show as 0666, so the 0600 below must
  // come from the default mode.
  const mode_t previous = ::umask(0);
  Files::write_atomically(folder_ / "marker", "");
  ::umask(previous);
  EXPECT_EQ(modeOf(folder_ / "marker"), 0600u);
}

TEST_F(AtomicWrite, ReplacesTheOldContentAndItsModeAndLeavesNoTemporaryFile) {
  {
    std::ofstream(folder_ / "config.yml") << "an older and much longer content than the new";
  }
  ::chmod((folder_ / "config.yml").c_str(), 0666);
  Files::write_atomically(folder_ / "config.yml", "new", 0600);
  EXPECT_EQ(contentOf(folder_ / "config.yml"), "new");
  EXPECT_EQ(modeOf(folder_ / "config.yml"), 0600u);
  // Just config.yml; a leftover temporary file would make it 2.
  EXPECT_EQ(entryCount(), 1u);
}

TEST_F(AtomicWrite, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  {
    std::ofstream(folder_ / "target") << "untouched";
  }
  fs::create_symlink(folder_ / "target", folder_ / "link");
  Files::write_atomically(folder_ / "link", "written", 0600);
  EXPECT_EQ(contentOf(folder_ / "target"), "untouched");
  EXPECT_FALSE(fs::is_symlink(folder_ / "link"));
  EXPECT_EQ(contentOf(folder_ / "link"), "written");
}

TEST_F(AtomicWrite, FailsNamingThePathWhenTheFolderIsMissing) {
  const fs::path path = folder_ / "missing" / "file";
  try {
    Files::write_atomically(path, "x");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& e) {
    // The error must name the path asked for, not that of a temporary file.
    EXPECT_EQ(e.path1(), path);
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
  }
}

TEST_F(AtomicWrite, FailureOverAFolderLeavesNoTemporaryFile) {
  fs::create_directory(folder_ / "taken");
  {
    std::ofstream(folder_ / "taken" / "inside") << "x";
  }
  EXPECT_THROW(Files::write_atomically(folder_ / "taken", "x"), fs::filesystem_error);
  // Counts taken alone, since the iterator does not descend to inside.
  EXPECT_EQ(entryCount(), 1u);
}

}  // namespace
