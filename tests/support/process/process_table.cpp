/*
 * Reads processes from the text files under /proc. read_process parses one process, all_processes
 * calls it for each numeric folder, and descendants_of walks a parent-to-children map built from
 * that list. The list is no atomic snapshot: processes may start or end while it is being read.
 */
#include "tests/support/process/process_table.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace TestSupport {

std::optional<ProcessEntry> read_process(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid);
  std::ifstream stat_file(folder + "/stat");
  std::string stat;
  if (!std::getline(stat_file, stat)) return std::nullopt;
  // The command name may hold spaces and parentheses; the fields follow the last ')'.
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessEntry process;
  process.pid = pid;
  process.name = stat.substr(open + 1, close - open - 1);
  // Skips the parenthesis and the blank, so "7 (a b) S 1 7" leaves "S 1 7". Field n of the file
  // lands at index n - 3: the start time, 22, at 19.
  std::istringstream rest(stat.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // From the state (field 3 of the file): state, parent, group, ... start time (22).
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  process.state = fields[0][0];
  process.parent = std::stoi(fields[1]);
  process.group = std::stoi(fields[2]);
  process.started = std::stoull(fields[19]);
  std::ifstream status(folder + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Uid:")) process.user = static_cast<uid_t>(std::stoul(line.substr(4)));
  return process;
}

std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> processes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended since its folder was listed gives nothing and is left out.
    if (std::optional<ProcessEntry> process = read_process(std::stoi(name))) processes.push_back(*process);
  }
  return processes;
}

// Children are grouped by parent first, so one pass over /proc serves the whole walk; root itself
// is not added to the result.
std::vector<ProcessEntry> descendants_of(pid_t root) {
  std::map<pid_t, std::vector<ProcessEntry>> children;
  for (ProcessEntry& process : all_processes()) children[process.parent].push_back(std::move(process));
  std::vector<ProcessEntry> found;
  std::vector<pid_t> parents = {root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const ProcessEntry& child : children[parent]) {
      found.push_back(child);
      parents.push_back(child.pid);
    }
  }
  return found;
}

bool still_runs(const ProcessEntry& process) {
  // No entry, another start time under the same id, and a zombie all count as ended.
  const std::optional<ProcessEntry> now = read_process(process.pid);
  return now && now->started == process.started && now->state != 'Z' && now->state != 'X';
}

}  // namespace TestSupport
