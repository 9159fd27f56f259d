#pragma once
// The server's name and the build's version texts, as `-v` prints them and the statistics
// document reports them.
#include <string>

namespace Pavona::Statistics {

struct SoftwareInfo {
  std::string name;
  std::string version;  // build date "YYYY.MM.DD", "-", first eight hex digits of the commit
  std::string branch;   // the build's branch, or "(HEAD detached at <eight hex digits>)" on none

  // The running build's texts; the commit reads "unknown" when the build had no git.
  static SoftwareInfo of_build();

  // The JSON object with the members "name", "version", "branch" in this order; `indent`
  // spaces per level, compact for 0.
  std::string to_json(int indent = 0) const;

  bool operator==(const SoftwareInfo&) const = default;
};

}  // namespace Pavona::Statistics
