/*
 * Turns a configuration into YAML text and swaps it in for the old file, so that a program opening
 * the path finds either the whole old text or the whole new one. Both save functions end in
 * replace_file_atomically, which resolves the path, fills a temporary file, renames it and syncs
 * the folder. The order matters: the data must be on disk before the target name points to it.
 */
#include "server/base/config/config_save.hpp"

#include "server/base/core/blocking.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Pavona {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kConfigFileMode = 0600;

// Reads errno, so it must follow the failed system call before another one can overwrite the
// value.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes the descriptor and removes the temporary file unless the rename took it over.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& folder, const std::string& name, unsigned mode) {
    // The file sits in the target's own folder because rename cannot move a file across file
    // systems. For config.yml the pattern is ".config.yml.XXXXXX".
    std::string pattern = folder + "/." + name + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = ::mkstemp(buffer.data());
    if (fd_ < 0) fail("Unable to create a file in '" + folder + "'");
    path_ = buffer.data();
    // mkstemp creates 0600; set the mode explicitly in case a caller asks for another.
    if (::fchmod(fd_, mode) != 0) fail("Unable to set the mode of '" + path_ + "'");
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write_all(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("Unable to write '" + path_ + "'");
      // write may take fewer bytes than it was given; the loop goes on with the rest.
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd_) != 0) fail("Unable to sync '" + path_ + "'");
    const int fd = fd_;
    // Cleared before the close, so that the destructor does not close the same descriptor number
    // again when close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) fail("Unable to close '" + path_ + "'");
  }

  void rename_to(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) fail("Unable to replace '" + target + "'");
    committed_ = true;
  }

 private:
  int fd_ = -1;
  std::string path_;
  bool committed_ = false;
};

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is durable once the folder is synced; a folder that cannot be synced still
  // holds the new file.
  ::fsync(fd);
  ::close(fd);
}

// Resolves symbolic links first, since renaming onto a link would replace the link and leave the
// file behind it unchanged. If resolving fails, the path is used as given.
std::string target_of(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

}  // namespace

void replace_file_atomically(const std::string& path, std::string_view text, unsigned mode) {
  const std::string target = target_of(path);
  const fs::path target_path(target);
  std::string folder = target_path.parent_path().string();
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (folder.empty()) folder = ".";
#pragma GCC diagnostic pop
  TemporaryFile file(folder, target_path.filename().string(), mode);
  file.write_all(text);
  file.rename_to(target);
  sync_folder(folder);
}

bool save_config(const Config& config) {
  const std::string text = config.to_yaml();
  if (!config.loaded_from) return false;
  replace_file_atomically(*config.loaded_from, text, kConfigFileMode);
  return true;
}

Core::Task<bool> save_config_in_background(const Config& config) {
  const std::string text = config.to_yaml();
  if (!config.loaded_from) co_return false;
  // The worker reads only path and text, which live in the coroutine frame across the wait, and so
  // does not touch config from another thread.
  const std::string path = *config.loaded_from;
  co_await Core::run_blocking([&path, &text] { replace_file_atomically(path, text, kConfigFileMode); });
  co_return true;
}

}  // namespace Pavona
