/*
 * Creates and fills a uniquely named file in the constructor and unlinks it in the destructor, so
 * the file lives as long as the object. The descriptor is closed before the constructor returns;
 * callers reach the file by its path.
 */
#include "server/content/transfer/temporary_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace Pavona::Users {

namespace {

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

TemporaryFile::TemporaryFile(std::string_view stem, std::string_view content) {
  std::string pattern = temporary_folder() + "/nimbrel-" + std::string(stem) + "-XXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkstemp " + pattern);
  path_ = name.data();
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno and could repeat forever, so it is reported as EIO.
    if (n <= 0) {
      // The destructor does not run when a constructor throws, hence the unlink by hand; errno is
      // saved first because close and unlink may change it.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path_.c_str());
      throw std::system_error(error, std::generic_category(), "writing " + path_);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path_.c_str());
    throw std::system_error(error, std::generic_category(), "closing " + path_);
  }
}

TemporaryFile::~TemporaryFile() { ::unlink(path_.c_str()); }

}  // namespace Pavona::Users
