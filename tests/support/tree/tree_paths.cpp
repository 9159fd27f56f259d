/*
 * Joins a root folder with a relative path and keeps each distinct result in a static set, so that
 * callers can hold a bare pointer.
 */
#include "tests/support/tree/tree_paths.hpp"

#include <mutex>
#include <set>
#include <string>

namespace TestSupport {
namespace {

const char* under(const char* root, const char* relative) {
  static std::mutex mutex;
  static std::set<std::string> paths;
  std::string path = root;
  if (*relative != '\0') path.append("/").append(relative);
  const std::lock_guard lock(mutex);
  // Set elements do not move when others are added, so earlier pointers stay valid; a repeated
  // path returns the same one.
  return paths.insert(std::move(path)).first->c_str();
}

}  // namespace

const char* in_source(const char* relative) { return under(NIMBREL_SOURCE_ROOT, relative); }
const char* in_build(const char* relative) { return under(NIMBREL_BUILD_ROOT, relative); }

}  // namespace TestSupport
