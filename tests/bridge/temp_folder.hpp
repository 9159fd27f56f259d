#pragma once
// Files for the bridge's tests: a fresh temporary folder (that of tests/lib/files), and small
// readers and writers.
#include "tests/lib/files/temp_folder.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace BridgeTest {

using NimbrelTest::TempFolder;

// Writes `bytes` to `file`, creating the folders above it.
void writeFile(const std::filesystem::path& file, std::string_view bytes);
// The bytes of `file`; throws when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// The permission bits of `path` (no symbolic link followed).
mode_t permissions(const std::filesystem::path& path);
// The names directly inside `folder`, sorted; empty when it does not exist.
std::string listing(const std::filesystem::path& folder);
// Everything below `folder`, sorted: "path=content" for each file and "path/" for each empty
// folder, paths relative to `folder`, joined by "; ".
std::string tree(const std::filesystem::path& folder);

}  // namespace BridgeTest
