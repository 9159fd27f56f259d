/*
 * Reads whole regular files up to a size limit. read_regular does the work and reports an errno
 * value; read_bounded turns that into an exception, while try_read_bounded reduces every such
 * failure to nullopt. After a failure the content may hold a part of the file, which both drop.
 */
#include "lib/files/bounded_read.hpp"

#include "lib/files/descriptor.hpp"
#include "lib/files/error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Files {

namespace {

// Reads the file into `content`; the errno value of the failure, or 0.
int read_regular(const std::filesystem::path& path, std::size_t max_bytes, Links links, std::string& content) {
  // O_NONBLOCK: opening a FIFO with no writer would wait for one.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
  Descriptor file(::open(path.c_str(), flags));
  if (file.get() < 0) return errno;
  struct stat info {};
  // Asks the open descriptor and not the path, so the file checked is the one read, even if the
  // name is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  if (static_cast<std::size_t>(info.st_size) > max_bytes) return EFBIG;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    // The file may have grown since its size was taken, so the limit is enforced again on the
    // bytes received. A file of exactly max_bytes passes both checks.
    if (content.size() + static_cast<std::size_t>(got) > max_bytes) return EFBIG;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::string read_bounded(const std::filesystem::path& path, std::size_t max_bytes, Links links) {
  std::string content;
  if (const int error = read_regular(path, max_bytes, links, content); error != 0) {
    fail(error == EFBIG ? "cannot read, larger than its limit" : "cannot read", path, error);
  }
  return content;
}

std::optional<std::string> try_read_bounded(const std::filesystem::path& path, std::size_t max_bytes, Links links) {
  std::string content;
  if (read_regular(path, max_bytes, links, content) != 0) return std::nullopt;
  return content;
}

}  // namespace Files
