/*
 * Supplies the name and version texts of the running build and writes them as a JSON object.
 */
#include "server/base/statistics/software_info.hpp"

#include "lib/json/builder.hpp"
#include "software_build.hpp"

namespace Pavona::Statistics {

SoftwareInfo SoftwareInfo::of_build() { return {"pavona", kBuildVersion, kBuildBranch}; }

std::string SoftwareInfo::to_json(int indent) const {
  std::string out;
  Json::Builder json(out, Json::WriteOptions{.indent = indent});
  {
    // `root` lives in its own block, so it ends before `out` is returned.
    auto root = json.object();
    json.field("name", name);
    json.field("version", version);
    json.field("branch", branch);
  }
  return out;
}

}  // namespace Pavona::Statistics
