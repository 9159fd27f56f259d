#include "lib/files/private_files.hpp"

#include "lib/files/descriptor.hpp"
#include "lib/files/error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace Files {

namespace {

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void write_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file 0600; its final mode is set before anything is written.
  Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) fail("cannot create a temporary file for", path, errno);
  int error = 0;
  if (::fchmod(file.get(), mode) != 0 || !write_all(file.get(), bytes) || ::fsync(file.get()) != 0) {
    error = errno;
  }
  if (::close(file.release()) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail("cannot write", path, error);
  }
  // The file is in place; flushing the folder only makes the rename durable, so a folder
  // that cannot be opened for it (no read permission) is no failure.
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

void create_folders(const std::filesystem::path& folder, mode_t mode) {
  std::filesystem::path at = folder.lexically_normal();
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
    if (parent.empty() || parent == at) break;
    at = std::move(parent);
  }

  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0) {
      const int error = errno;
      if (error == EEXIST && is_folder(*it)) continue;
      fail("cannot create folder", *it, error == EEXIST ? ENOTDIR : error);
    }
    if (::chmod(it->c_str(), mode) != 0) fail("cannot set the permissions of", *it, errno);
  }
}

}  // namespace Files
