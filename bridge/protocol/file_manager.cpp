#include "bridge/protocol/file_manager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

FileManager& FileManager::standard() {
  static LocalFileManager manager;
  return manager;
}

bool LocalFileManager::fileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<std::vector<std::string>> LocalFileManager::contentsOfDirectory(
    const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return std::nullopt;
  return names;
}

bool LocalFileManager::moveItem(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  // RENAME_NOREPLACE: a plain rename would replace an empty folder that appeared at `to`.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool LocalFileManager::removeItem(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::remove(path, ec) && !ec;
}

std::optional<std::string> LocalFileManager::contents(const std::filesystem::path& path,
                                                      std::size_t maximumBytes) {
  return readRegularFile(path, maximumBytes);
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::size_t maximumBytes, bool followLinks) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> out;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string bytes;
    char buffer[16384];
    bool failed = false;
    while (bytes.size() <= maximumBytes) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = true;
        break;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (!failed && bytes.size() <= maximumBytes) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}
