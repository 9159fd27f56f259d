#pragma once
// Runs an outside program to the end, from a thread that may block (Core::run_blocking), never
// through a shell: the argument list goes to the program as it is.
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Users {

// A program that could not be started, wrote more than it was allowed, or did not end in time.
class ChildProgramError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChildProgramResult {
  // The exit status, or -1 when a signal ended the program.
  int status = 0;
  std::string output;
};

// Starts `argv` (argv[0] looked up in PATH) with `input` on its standard input, collects its
// standard output and discards its standard error. The program gets no descriptor of the
// server but those three. Throws ChildProgramError when it cannot be started, when its output
// grows past `max_output` bytes or when it has not ended within `deadline`; in the last two
// cases it is killed first. Never leaves a child unreaped.
ChildProgramResult run_child_program(const std::vector<std::string>& argv, std::string_view input,
                                     std::size_t max_output, std::chrono::milliseconds deadline);

}  // namespace Pavona::Users
