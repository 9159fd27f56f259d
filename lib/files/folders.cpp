/*
 * Creates a chain of folders in two passes: a climb with stat collects the missing paths until a
 * folder exists or the top is reached, then the list is walked backwards so that each parent is
 * made before its child.
 */
#include "lib/files/folders.hpp"

#include "lib/files/error.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace Files {

namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void create_folders(const std::filesystem::path& folder, mode_t mode) {
  std::filesystem::path at = folder.lexically_normal();
  // A trailing slash leaves an empty last name: "/a/b/" becomes "/a/b", while "/" has no relative
  // part and stays.
  if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();

  // The missing folders, deepest first, up to the first that exists.
  std::vector<std::filesystem::path> missing;
  for (;;) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) fail("cannot create folder", at, ENOTDIR);
      break;
    }
    // ENOTDIR: a file stands higher up; going on up names it.
    if (errno != ENOENT && errno != ENOTDIR) fail("cannot create folder", at, errno);
    missing.push_back(at);
    std::filesystem::path parent = at.parent_path();
    // A relative "a/b" stops here, its parent being empty once "a" is collected.
    if (parent.empty() || parent == at) break;
    at = std::move(parent);
  }

  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0) {
      // Saved first, since the stat inside is_folder may overwrite errno.
      const int error = errno;
      if (error == EEXIST && is_folder(*it)) continue;
      fail("cannot create folder", *it, error == EEXIST ? ENOTDIR : error);
    }
    if (::chmod(it->c_str(), mode) != 0) fail("cannot set the permissions of", *it, errno);
  }
}

}  // namespace Files
