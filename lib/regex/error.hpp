#pragma once
// Failures of regular expressions. Both name the pattern, so a log line says which one.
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
};

// A match that the engine gave up on (a backtracking or depth limit), e.g.
// Regex: matching "(a+)+$" failed: match limit exceeded
class MatchError : public Error {
 public:
  MatchError(std::string_view pattern, std::string_view reason);
};

}  // namespace Regex
