#pragma once
// A failure to parse YAML text or to read a node as a value. what() is the message followed
// by " at line L, column C" when the failure has a position.
#include "server/base/yaml/node.hpp"

#include <stdexcept>
#include <string>

namespace Pavona::Yaml {

class ParseError : public std::runtime_error {
 public:
  ParseError(std::string message, Mark mark);
  explicit ParseError(std::string message) : ParseError(std::move(message), Mark{}) {}

  // The message without its position.
  const std::string& message() const { return message_; }
  std::size_t line() const { return mark_.line; }
  std::size_t column() const { return mark_.column; }
  Mark mark() const { return mark_; }

 private:
  std::string message_;
  Mark mark_;
};

}  // namespace Pavona::Yaml
