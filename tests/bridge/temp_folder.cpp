/*
 * Reads and writes files for the tests and turns folders into single sorted strings, so that a
 * whole folder can be compared in one check. Most failures throw, which ends the test at once;
 * `listing` instead treats a missing folder as empty.
 */
#include "tests/bridge/temp_folder.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

namespace BridgeTest {

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open, write or flush all leave the stream in a failed state, so this one check covers
  // them.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t permissions(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("no " + path.string());
  // Drops the file type: 0100600 becomes 0600.
  return info.st_mode & 07777;
}

std::string listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // An error ends the loop and is not reported.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.insert(it->path().filename().string());
  }
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

std::string tree(const std::filesystem::path& folder) {
  std::set<std::string> entries;
  // Throws when `folder` is missing, unlike `listing`. Folders that hold something show only
  // through their contents.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_regular_file()) {
      entries.insert(name + "=" + readFile(entry.path()));
    } else if (entry.is_directory() && std::filesystem::is_empty(entry.path())) {
      entries.insert(name + "/");
    }
  }
  std::string out;
  for (const std::string& entry : entries) out += (out.empty() ? "" : "; ") + entry;
  return out;
}

}  // namespace BridgeTest
