/*
 * Looks up folders in the environment first and falls back step by step: the XDG variable, then a
 * path below home(), which itself falls back to the password database.
 */
#include "bridge/protocol/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace UserFolders {

namespace {

std::filesystem::path absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // An empty path stands for "not usable": unset, empty and relative values are treated alike.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

}  // namespace

std::filesystem::path home() {
  if (auto fromEnvironment = absoluteVariable("HOME"); !fromEnvironment.empty()) {
    return fromEnvironment;
  }
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no suggestion.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The call also returns 0 when the user has no entry, so found is tested too. pw_dir points into
  // buffer, and returning copies it into a path before the buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw std::runtime_error("the user has no home folder");
}

std::filesystem::path dataHome() {
  if (auto folder = absoluteVariable("XDG_DATA_HOME"); !folder.empty()) return folder;
  return home() / ".local" / "share";
}

std::filesystem::path configHome() {
  if (auto folder = absoluteVariable("XDG_CONFIG_HOME"); !folder.empty()) return folder;
  return home() / ".config";
}

}  // namespace UserFolders
