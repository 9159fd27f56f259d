/*
 * Closes an owned descriptor, and calls write in a loop until the whole buffer is taken or a call
 * fails.
 */
#include "lib/files/descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace Files {

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    // If 3 of 10 bytes were taken, the next call starts at the fourth.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace Files
