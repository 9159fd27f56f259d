/*
 * Repeats write(2) on whatever is left of the view until it is empty; an empty input succeeds
 * without a call.
 */
#include "bridge/protocol/descriptor_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace DescriptorIO {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // A return of 0 sets no errno, so one is supplied here.
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace DescriptorIO
