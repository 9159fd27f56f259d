#pragma once
// The one failure of this module: std::filesystem::filesystem_error, which names the path and
// carries the system's error code (it is a std::system_error too).
#include <filesystem>
#include <system_error>

namespace Files {

// Throws std::filesystem::filesystem_error for `path` with `what` and the errno value `error`.
[[noreturn]] inline void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace Files
