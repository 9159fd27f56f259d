#pragma once
// The loader's refusal of a configuration: the one line to print on standard output and the
// exit status the process ends with.
#include <stdexcept>
#include <string>

namespace Pavona {

class ConfigRefusal : public std::runtime_error {
 public:
  explicit ConfigRefusal(const std::string& line) : std::runtime_error(line) {}

  // The line, without its line break.
  std::string line() const { return what(); }
  int exit_status() const { return 1; }
};

}  // namespace Pavona
