/*
 * Derives the paths of the local services' programs from one root folder and accepts them when the
 * programs tested can be run. The way leads from /proc/self/exe to the resource folder, then to
 * its Runtime folder and the layout. A missing resource folder and a failed test end in the same
 * exception, so a caller cannot tell them apart.
 */
#include "app/supervisor/runtime_layout.hpp"

#include "app/supervisor/service_error.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace Nimbrel {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
  // because access with X_OK also succeeds on a folder that may be searched.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

RuntimeLayout RuntimeLayout::at(const std::filesystem::path& root) {
  // The values follow the order in which the struct declares its members. As they are all paths, a
  // swapped pair would still compile.
  return {root,
          root / "postgres",
          root / "postgres-template.tar.gz",
          root / "companion" / "Nimbrel Media",
          root / "pavona",
          root / "pavona" / "Nimbrel Server"};
}

RuntimeLayout RuntimeLayout::locate(const std::optional<std::filesystem::path>& resourceFolder) {
  if (resourceFolder) {
    const RuntimeLayout layout = at(*resourceFolder / "Runtime");
    if (isExecutableFile(layout.companion) && isExecutableFile(layout.server) &&
        isExecutableFile(layout.postgresProgram("postgres")))
      return layout;
  }
  throw ServiceError::runtimeMissing();
}

RuntimeLayout RuntimeLayout::locate() { return locate(applicationResourceFolder()); }

std::optional<std::filesystem::path> applicationResourceFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // /opt/app/bin/program leads to /opt/app/Resources.
  const std::filesystem::path resources = program.parent_path().parent_path() / "Resources";
  if (!std::filesystem::is_directory(resources, ec)) return std::nullopt;
  return resources;
}

}  // namespace Nimbrel
