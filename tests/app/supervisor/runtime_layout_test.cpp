/*
 * Checks which resource folders are accepted as a complete runtime and which paths the accepted
 * layout reports. Each parameterised case builds a Runtime folder from flags in a temporary
 * directory and hands the parent folder to RuntimeLayout::locate. The remaining tests cover an
 * absent resource folder and directories that stand where programs are expected.
 */
#include "app/supervisor/runtime_layout.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/supervisor/service_error.hpp"

#include "tests/app/test_files.hpp"

namespace fs = std::filesystem;
using namespace Nimbrel;

namespace {

struct LayoutCase {
  std::string name;
  // Which of companion, server, postgres exist, and whether they are executable.
  bool companion;
  bool server;
  bool postgres;
  bool executable;
  bool accepted;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class RuntimeLocate : public ::testing::TestWithParam<LayoutCase> {
 protected:
  // Makes the parent folders first, because an output stream creates only the file. The execute
  // permission is the one difference between the two modes.
  void program(const fs::path& path, bool executable) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  }

  // Members are initialised in the order of their declaration, so temp_ has to stay above
  // resources_, which takes its path.
  NimbrelTest::TempFolder temp_{"nimbrel-runtime"};
  const fs::path resources_ = temp_.path();
};

TEST_P(RuntimeLocate, AcceptsOnlyAFolderWithItsThreeExecutables) {
  const fs::path runtime = resources_ / "Runtime";
  const LayoutCase& c = GetParam();
  if (c.companion) program(runtime / "companion" / "Nimbrel Media", c.executable);
  if (c.server) program(runtime / "pavona" / "Nimbrel Server", c.executable);
  if (c.postgres) program(runtime / "postgres" / "bin" / "postgres", c.executable);
  if (!c.accepted) {
    try {
      RuntimeLayout::locate(resources_);
      // Reached only when locate() did not throw. An exception of another type is not caught below
      // and fails the test as well.
      FAIL() << "accepted";
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.errorCase(), ServiceError::Case::runtimeMissing);
    }
    return;
  }
  const RuntimeLayout layout = RuntimeLayout::locate(resources_);
  EXPECT_EQ(layout.root, runtime);
  EXPECT_EQ(layout.postgres, runtime / "postgres");
  // No case creates this archive, so the layout reports its path without requiring the file to
  // exist.
  EXPECT_EQ(layout.postgresTemplate, runtime / "postgres-template.tar.gz");
  EXPECT_EQ(layout.companion, runtime / "companion" / "Nimbrel Media");
  EXPECT_EQ(layout.pavona, runtime / "pavona");
  EXPECT_EQ(layout.server, runtime / "pavona" / "Nimbrel Server");
}

// Each rejected case breaks one condition: a single program is missing, or all three exist without
// execute permission.
INSTANTIATE_TEST_SUITE_P(Layouts, RuntimeLocate,
                         ::testing::Values(LayoutCase{"Complete", true, true, true, true, true},
                                           LayoutCase{"NoCompanion", false, true, true, true, false},
                                           LayoutCase{"NoServer", true, false, true, true, false},
                                           LayoutCase{"NoPostgres", true, true, false, true, false},
                                           LayoutCase{"NotExecutable", true, true, true, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST(RuntimeLayout, NoResourceFolderMeansNoRuntime) { EXPECT_THROW(RuntimeLayout::locate(std::nullopt), ServiceError); }

// Directories normally carry execute permission too, where it means that they can be entered. A
// check of the permission alone would therefore accept these three, and locate() has to look at
// the kind of entry as well.
TEST(RuntimeLayout, AFolderNamedLikeAProgramIsNotOne) {
  const NimbrelTest::TempFolder resources("nimbrel-runtime");
  const fs::path runtime = resources / "Runtime";
  fs::create_directories(runtime / "companion" / "Nimbrel Media");
  fs::create_directories(runtime / "pavona" / "Nimbrel Server");
  fs::create_directories(runtime / "postgres" / "bin" / "postgres");
  EXPECT_THROW(RuntimeLayout::locate(resources.path()), ServiceError);
}

}  // namespace
