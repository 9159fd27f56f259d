#pragma once
// The one failure of this module: std::filesystem::filesystem_error, which names the path and
// carries the system's error code (it is a std::system_error too).
#include <filesystem>

namespace Files {

// Throws std::filesystem::filesystem_error for `path` with `what` and the errno value `error`.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error);

}  // namespace Files
