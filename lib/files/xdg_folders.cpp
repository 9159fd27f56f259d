/*
 * Finds the user's base folders, an environment variable taking precedence over a fixed subfolder
 * of the home folder. Between the helpers an empty path means that the variable is unset or not
 * absolute, and the password database is asked only when HOME gives nothing usable.
 */
#include "lib/files/xdg_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Files::XdgFolders {

namespace {

// A relative value would name a folder below whatever the working folder happens to be.
std::filesystem::path absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::filesystem::path under_home(const char* variable, const char* fallback) {
  std::filesystem::path folder = absolute_variable(variable);
  // home() is called only for the fallback, so a usable variable works even where home() would
  // throw.
  return folder.empty() ? home() / fallback : folder;
}

}  // namespace

std::filesystem::path home() {
  if (std::filesystem::path folder = absolute_variable("HOME"); !folder.empty()) return folder;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no size to suggest. The strings of the entry point into this
  // buffer, so it must outlive their use.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw std::runtime_error("the user has no home folder");
}

std::filesystem::path config_home() { return under_home("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path data_home() { return under_home("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path cache_home() { return under_home("XDG_CACHE_HOME", ".cache"); }

}  // namespace Files::XdgFolders
