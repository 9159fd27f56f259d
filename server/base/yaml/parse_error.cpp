/*
 * Composes what() at construction, adding the position when there is one.
 */
#include "server/base/yaml/parse_error.hpp"

#include <utility>

namespace Pavona::Yaml {
namespace {

std::string with_position(const std::string& message, Mark mark) {
  if (mark.line == 0) return message;
  return message + " at line " + std::to_string(mark.line) + ", column " + std::to_string(mark.column);
}

}  // namespace

// The base class is built before message_, so message is still intact when with_position reads it.
ParseError::ParseError(std::string message, Mark mark)
    : std::runtime_error(with_position(message, mark)), message_(std::move(message)), mark_(mark) {}

}  // namespace Pavona::Yaml
