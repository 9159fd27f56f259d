/*
 * Gives a test its own directory, removed with the object, and reads or writes whole files as raw
 * bytes.
 */
#pragma once
// A throw-away folder for one test, and small file helpers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace LibraryTest {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X characters in place, so it needs a writable string rather than a
    // constant.
    std::string pattern = (std::filesystem::temp_directory_path() / "library-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // Owner rights are restored first, since a folder left without them could not be emptied.
    // Errors go into a code because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace LibraryTest
