/*
 * Runs Files::create_folders inside a temporary folder made afresh for each test, then reads back
 * the permission bits or the error thrown.
 */
#include "lib/files/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/lib/files/temp_folder.hpp"

namespace fs = std::filesystem;
using NimbrelTest::modeOf;

namespace {

class Folders : public ::testing::Test {
 protected:
  NimbrelTest::TempFolder temp_{"nimbrel-folders"};
  const fs::path folder_ = temp_.path();
};

TEST_F(Folders, CreatesMissingFoldersWithTheModeWhateverTheUmaskAndLeavesExistingOnes) {
  ::chmod(folder_.c_str(), 0755);
  // A plain mkdir under this mask would turn 0750 into 0700, so reading 0750 below shows that the
  // mask has no say. The mask belongs to the whole process, so it is put back before the checks.
  const mode_t previous = ::umask(0077);
  Files::create_folders(folder_ / "a" / "b" / "c", 0750);
  ::umask(previous);
  EXPECT_EQ(modeOf(folder_), 0755u);
  EXPECT_EQ(modeOf(folder_ / "a"), 0750u);
  EXPECT_EQ(modeOf(folder_ / "a" / "b" / "c"), 0750u);

  ::chmod((folder_ / "a").c_str(), 0711);
  Files::create_folders(folder_ / "a" / "b" / "c");
  Files::create_folders(folder_ / "a" / "d/");
  EXPECT_EQ(modeOf(folder_ / "a"), 0711u);
  EXPECT_EQ(modeOf(folder_ / "a" / "d"), 0700u);
}

TEST_F(Folders, NamesTheFileThatStandsInTheWay) {
  {
    std::ofstream(folder_ / "file") << "x";
  }
  // Whether the file is the last part of the path or lies further up, the error names the file
  // itself.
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

}  // namespace
