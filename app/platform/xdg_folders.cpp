/*
 * Answers each base folder in two steps, an absolute environment value first and a folder below
 * home otherwise, so every path it returns is absolute.
 */
#include "app/platform/xdg_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace Nimbrel::Platform::XdgFolders {

namespace {

// The rules ignore relative values: they would name a folder below whatever the working
// folder happens to be.
std::filesystem::path absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values all become the empty path, which callers read as not set.
  if (!value || *value != '/') return {};
  return value;
}

std::filesystem::path underHome(const char* variable, const char* fallback) {
  std::filesystem::path folder = absoluteVariable(variable);
  return folder.empty() ? home() / fallback : folder;
}

}  // namespace

std::filesystem::path home() {
  std::filesystem::path folder = absoluteVariable("HOME");
  if (!folder.empty()) return folder;
  // getpwuid answers from static storage that a later call may overwrite; the return copies the
  // folder out.
  const passwd* entry = ::getpwuid(::getuid());
  if (entry && entry->pw_dir && *entry->pw_dir == '/') return entry->pw_dir;
  return "/";
}

std::filesystem::path configHome() { return underHome("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path dataHome() { return underHome("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path cacheHome() { return underHome("XDG_CACHE_HOME", ".cache"); }

}  // namespace Nimbrel::Platform::XdgFolders
