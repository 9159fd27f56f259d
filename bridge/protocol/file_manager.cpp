/*
 * Answers the data-root choice's questions from the real file system, turning errors into false or
 * nullopt instead of exceptions. The class holds no state, so one shared instance serves the whole
 * process.
 */
#include "bridge/protocol/file_manager.hpp"

#include "lib/files/bounded_read.hpp"

#include <fcntl.h>

#include <cstdio>
#include <system_error>

namespace Orvel::Bridge {

FileManager& FileManager::standard() {
  // Created on the first call, which C++ makes safe between threads.
  static LocalFileManager manager;
  return manager;
}

bool LocalFileManager::fileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<std::vector<std::string>> LocalFileManager::contentsOfDirectory(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // this check keeps a partial list from being returned.
  if (ec) return std::nullopt;
  return names;
}

bool LocalFileManager::moveItem(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE: a plain rename would replace an empty folder that appeared at `to`.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool LocalFileManager::removeItem(const std::filesystem::path& path) {
  std::error_code ec;
  // A path with nothing at it also gives false, as remove reports that it removed nothing.
  return std::filesystem::remove(path, ec) && !ec;
}

std::optional<std::string> LocalFileManager::contents(const std::filesystem::path& path, std::size_t maximumBytes) {
  return Files::try_read_bounded(path, maximumBytes);
}

}  // namespace Orvel::Bridge
