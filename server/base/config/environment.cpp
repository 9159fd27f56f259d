/*
 * Wraps variable lookup in a callable, backed by either the process or a fixed map.
 */
#include "server/base/config/environment.hpp"

#include <cstdlib>
#include <utility>

namespace Pavona {

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a null-terminated name, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

Environment environment_of(std::map<std::string, std::string, std::less<>> variables) {
  // The callable owns the map, so it can outlive the caller's.
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace Pavona
