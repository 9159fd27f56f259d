/*
 * Runs one table of cases through both bounded readers and compares their answers. Each row makes
 * a file, link or fifo in a fresh temporary folder, or just names a path, then gives the byte
 * limit, the link policy and either the expected content or the error code. try_read_bounded must
 * return the content or nothing, while read_bounded must return the same content or throw a
 * filesystem_error naming the path.
 */
#include "lib/files/bounded_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "tests/lib/files/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

struct ReadCase {
  const char* name;
  // Makes what is read in the folder and returns its path.
  fs::path (*make)(const fs::path& folder);
  std::size_t maxBytes;
  Files::Links links;
  // The content read, or the error's code.
  std::optional<std::string> want;
  // Left at {} in rows that want content, where no exception is expected.
  std::errc error;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

fs::path tenBytes(const fs::path& folder) {
  NimbrelTest::writeText(folder / "ten", "0123456789");
  return folder / "ten";
}

fs::path linkToTenBytes(const fs::path& folder) {
  fs::create_symlink(tenBytes(folder), folder / "link");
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
    // An empty want compares unequal to any string, so a read that should have failed is caught
    // here.
    EXPECT_EQ(content, c.want);
  } catch (const fs::filesystem_error& e) {
    EXPECT_FALSE(c.want) << e.what();
    EXPECT_EQ(e.code(), c.error) << e.what();
    EXPECT_EQ(e.path1(), path);
  }
}

// The limit is inclusive: ten bytes pass with 10 and fail with 9, and an empty file passes with 0.
// The fifo row would hang if the reader opened it in blocking mode, as nothing opens the other
// end.
INSTANTIATE_TEST_SUITE_P(
    Table, BoundedRead,
    ::testing::Values(
        ReadCase{"up_to_the_bound", tenBytes, 10, Files::Links::follow, "0123456789", {}},
        ReadCase{"over_the_bound", tenBytes, 9, Files::Links::follow, std::nullopt,
                 std::errc::file_too_large},
        ReadCase{"empty", [](const fs::path& folder) {
                   NimbrelTest::writeText(folder / "empty", "");
                   return folder / "empty";
                 },
                 0, Files::Links::follow, "", {}},
        // A file of the proc file system tells no size before it is read.
        ReadCase{"longer_than_its_size_said",
                 [](const fs::path&) { return fs::path("/proc/self/status"); }, 16,
                 Files::Links::follow, std::nullopt, std::errc::file_too_large},
        ReadCase{"missing", [](const fs::path& folder) { return folder / "missing"; }, 10,
                 Files::Links::follow, std::nullopt, std::errc::no_such_file_or_directory},
        ReadCase{"folder", [](const fs::path& folder) { return folder; }, 10,
                 Files::Links::follow, std::nullopt, std::errc::is_a_directory},
        ReadCase{"fifo_without_a_writer",
                 [](const fs::path& folder) {
                   ::mkfifo((folder / "fifo").c_str(), 0600);
                   return folder / "fifo";
                 },
                 10, Files::Links::follow, std::nullopt, std::errc::invalid_argument},
        ReadCase{"link_followed", linkToTenBytes, 10, Files::Links::follow, "0123456789", {}},
        ReadCase{"link_refused", linkToTenBytes, 10, Files::Links::refuse, std::nullopt,
                 std::errc::too_many_symbolic_link_levels}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

}  // namespace
