/*
 * Creates folders one level at a time and replaces files through a temporary neighbour. Both
 * functions save errno as soon as a step fails, before a later call can change it, and hand it to
 * fail, which throws it with the path.
 */
#include "bridge/protocol/private_files.hpp"

#include "bridge/protocol/descriptor_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace PrivateFiles {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

}  // namespace

void createDirectories(const std::filesystem::path& folder, mode_t mode) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder.lexically_normal()) {
    // A trailing slash yields an empty last part.
    if (part.empty()) continue;
    partial /= part;
    if (::mkdir(partial.c_str(), mode) == 0) {
      // mkdir's mode is cut by the umask, so it is set again, on new folders only.
      if (::chmod(partial.c_str(), mode) != 0) fail("cannot set permissions", partial, errno);
      continue;
    }
    int error = errno;
    struct stat info {};
    // stat follows links, so a symbolic link to a folder counts as one.
    if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    fail("cannot create folder", partial, error == EEXIST ? ENOTDIR : error);
  }
}

void writeAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  // Being in the same folder keeps the rename within one file system. The X's are overwritten in
  // place with the name chosen.
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  // mkstemp creates the file with 0600 before anything is written.
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot create file", file, errno);
  int error = 0;
  if (::fchmod(fd, mode) != 0 || !DescriptorIO::writeAll(fd, bytes) || ::fsync(fd) != 0) {
    error = errno;
  }
  // The descriptor is closed after a failed write too, but an earlier error stays the one
  // reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail("cannot write file", file, error);
  }
}

}  // namespace PrivateFiles
