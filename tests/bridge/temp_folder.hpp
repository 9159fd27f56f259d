#pragma once
// Files for the bridge's tests: a fresh folder under the system's temporary folder, removed
// with everything in it when the test ends, and small readers and writers.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace BridgeTest {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `file`, creating the folders above it.
void writeFile(const std::filesystem::path& file, std::string_view bytes);
// The bytes of `file`; throws when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// The permission bits of `path` (no symbolic link followed).
mode_t permissions(const std::filesystem::path& path);
// The names directly inside `folder`, sorted; empty when it does not exist.
std::string listing(const std::filesystem::path& folder);

}  // namespace BridgeTest
