/*
 * Looks for the bundle folder beside the running program and keeps the outcome for the life of the
 * process, guarded by one mutex. A path set by hand overwrites the kept outcome, but callers that
 * have already asked hold their own copy of the old one.
 */
#include "app/supervisor/resource_bundle.hpp"

#include "app/supervisor/runtime_layout.hpp"

#include <mutex>

namespace Nimbrel::ResourceBundle {

namespace {

std::mutex gMutex;
// The outer optional says whether an answer is kept, the inner one whether it names a folder. A
// search that found nothing is therefore kept too and not repeated.
std::optional<std::optional<std::filesystem::path>> gLocation;

bool isFolder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::optional<std::filesystem::path> find() {
  if (const auto resources = applicationResourceFolder(); resources && isFolder(*resources / folderName))
    return *resources / folderName;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // For /opt/app/bin/program the first parent_path gives /opt/app/bin and the second /opt/app, to
  // which the folder name is added.
  const std::filesystem::path topLevel = self.parent_path().parent_path() / folderName;
  if (isFolder(topLevel)) return topLevel;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> location() {
  std::lock_guard lock(gMutex);
  if (!gLocation) gLocation = find();
  return *gLocation;
}

void useLocation(std::filesystem::path folder) {
  std::lock_guard lock(gMutex);
  // The explicit inner optional fills the outer one as well, so location() skips the search from
  // here on.
  gLocation = std::optional<std::filesystem::path>(std::move(folder));
}

}  // namespace Nimbrel::ResourceBundle
