#pragma once
// The file-system operations the data-root choice needs, behind an interface so that a
// caller can run the choice against a file system of its own.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Orvel::Bridge {

class FileManager {
 public:
  virtual ~FileManager() = default;

  // True when something exists at `path`, a symbolic link being followed.
  virtual bool fileExists(const std::filesystem::path& path) = 0;
  // The names of the entries directly inside `folder`, hidden ones included, in the order
  // the file system lists them; nullopt when the folder cannot be listed.
  virtual std::optional<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& folder) = 0;
  // Renames `from` to `to`; false when that fails, and also when something exists at `to`.
  virtual bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Removes a file or an empty folder; false when that fails.
  virtual bool removeItem(const std::filesystem::path& path) = 0;
  // The bytes of the regular file at `path`; nullopt when it cannot be read or holds more
  // than `maximumBytes`.
  virtual std::optional<std::string> contents(const std::filesystem::path& path, std::size_t maximumBytes) = 0;

  // The process's file manager over the real file system.
  static FileManager& standard();
};

// The real file system.
class LocalFileManager : public FileManager {
 public:
  bool fileExists(const std::filesystem::path& path) override;
  std::optional<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& folder) override;
  bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool removeItem(const std::filesystem::path& path) override;
  std::optional<std::string> contents(const std::filesystem::path& path, std::size_t maximumBytes) override;
};

}  // namespace Orvel::Bridge
