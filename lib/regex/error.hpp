#pragma once
// Failures of regular expressions. Both name the pattern, so a log line says which one.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Regex {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A pattern that does not compile, e.g.
// Regex: cannot compile "(a": missing closing parenthesis at offset 2
class CompileError : public Error {
 public:
  CompileError(std::string_view pattern, std::string_view reason, std::size_t offset);

  // The engine's words ("missing closing parenthesis") and where in the pattern it stopped.
  const std::string& reason() const { return reason_; }
  std::size_t offset() const { return offset_; }

 private:
  std::string reason_;
  std::size_t offset_;
};

// A match that the engine gave up on (a backtracking or depth limit), e.g.
// Regex: matching "(a+)+$" failed: match limit exceeded
class MatchError : public Error {
 public:
  MatchError(std::string_view pattern, std::string_view reason);

  // The engine's words ("match limit exceeded").
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace Regex
