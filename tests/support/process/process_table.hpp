#pragma once
// The machine's processes as /proc lists them, for tests that check what a program started
// and what it left behind.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = '?';                // 'Z': ended, waiting to be reaped
  unsigned long long started = 0;  // clock ticks after boot: tells a reused process id apart
  uid_t user = 0;                  // the real user id
  std::string name;                // the command name, at most 15 bytes
};

// The process `pid`, if it exists.
std::optional<ProcessEntry> read_process(pid_t pid);
// Every process there is.
std::vector<ProcessEntry> all_processes();
// Every process below `root`, by way of their parents.
std::vector<ProcessEntry> descendants_of(pid_t root);
// Whether the very process (the same start time) is still there and has not ended.
bool still_runs(const ProcessEntry& process);

}  // namespace TestSupport
