#pragma once
// The runtime folder of the application bundle: the programs of the three local services.
//
// The bundle is a folder with the program in `bin/` and its resources in `Resources/`:
//
//   Resources/Runtime/postgres/bin/{postgres,initdb,pg_isready,psql,createdb}
//   Resources/Runtime/postgres-template.tar.gz          (optional)
//   Resources/Runtime/companion/Nimbrel Media
//   Resources/Runtime/pavona/Nimbrel Server             (its working folder: config/sql, locales)
#include <filesystem>
#include <optional>

namespace Nimbrel {

struct RuntimeLayout {
  std::filesystem::path root;
  std::filesystem::path postgres;
  std::filesystem::path postgresTemplate;
  std::filesystem::path companion;
  std::filesystem::path pavona;
  std::filesystem::path server;

  // The layout below `resourceFolder` + "Runtime" when the companion, the server and
  // postgres/bin/postgres are executable files (tested in this order); throws
  // ServiceError::runtimeMissing otherwise or when there is no resource folder.
  static RuntimeLayout locate(const std::optional<std::filesystem::path>& resourceFolder);
  // locate() in the bundle of the running program.
  static RuntimeLayout locate();

  // The layout's paths below `root`, untested.
  static RuntimeLayout at(const std::filesystem::path& root);

  std::filesystem::path postgresProgram(const char* name) const { return postgres / "bin" / name; }
};

// The resource folder of the bundle that holds the running program: the folder "Resources"
// beside the folder of /proc/self/exe, when it is a folder.
std::optional<std::filesystem::path> applicationResourceFolder();

}  // namespace Nimbrel
