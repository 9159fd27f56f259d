/*
 * Replaces files durably, reads them up to a size limit, creates folder chains and checks UTF-8,
 * working directly on POSIX calls. Writing and folder creation report trouble by throwing through
 * one helper, while the reader answers nothing for a failure of any kind. A small descriptor owner
 * closes what was opened when a function throws or returns early. Nothing is remembered from one
 * call to the next.
 */
#include "app/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace Nimbrel::Platform {

namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
  throw std::system_error(error, std::generic_category(), path.string());
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership, so the destructor finds -1 and does not close the same number a second
  // time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// write() may take fewer bytes than it was offered: of 10 bytes it may take 4, and the next pass
// offers the remaining 6. A call interrupted by a signal is repeated with the same bytes.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno, path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode) {
  // A bare name such as "a.txt" has no parent, so "." stands in. The temporary file has to be in
  // the target's own folder because rename() cannot cross file systems.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file 0600; the final mode is set before the first byte is written.
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) fail(errno, path);
  try {
    if (::fchmod(fd.get(), mode) != 0) fail(errno, path);
    writeAll(fd.get(), bytes, path);
    // Content must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    if (::fsync(fd.get()) != 0) fail(errno, path);
    // Closed by hand because close() can still report a write error, which the destructor would
    // drop.
    if (::close(fd.release()) != 0) fail(errno, path);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno, path);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The new file is already in place here, so failing to open or flush the folder is not reported.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

std::optional<std::string> readFileBounded(const std::filesystem::path& path,
                                           std::size_t maxBytes) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; fstat() then examines the
  // very file that was opened.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::size_t>(info.st_size) > maxBytes) return std::nullopt;
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    // The file may grow after fstat: the bound holds for what is read.
    if (content.size() + static_cast<std::size_t>(got) > maxBytes) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

void createFolders(const std::filesystem::path& path, mode_t mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  const std::filesystem::path parent = path.parent_path();
  // The root is its own parent, which ends the recursion.
  if (!parent.empty() && parent != path) createFolders(parent, mode);
  if (::mkdir(path.c_str(), mode) != 0) {
    // Someone else may have created the folder since the check above; it then counts as existing
    // and keeps its mode.
    if (errno == EEXIST && std::filesystem::is_directory(path, ec)) return;
    fail(errno, path);
  }
  // mkdir applies the umask; the folder gets exactly `mode`.
  if (::chmod(path.c_str(), mode) != 0) fail(errno, path);
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, minimum = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, minimum = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, minimum = 0x10000, value = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum refuses overlong forms: C0 AF decodes to 0x2F, below 0x80. E2 82 AC gives 2,
    // then 0x82, then 0x20AC, which is at least 0x800 and passes. Surrogates and values past
    // 0x10FFFF are refused too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

}  // namespace Nimbrel::Platform
