/*
 * Wraps an errno value, which callers must save before another call changes it, in a thrown
 * filesystem_error.
 */
#include "lib/files/error.hpp"

#include <system_error>

namespace Files {

void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

}  // namespace Files
