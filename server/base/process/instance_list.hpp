#pragma once
// The list of public instances that the instance list job fills after start-up.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Process {

// Region and domain of one public instance.
using InstanceEntry = std::pair<std::string, std::string>;

// The known public instances under the one key "INSTANCES".
using InstanceList = std::map<std::string, std::vector<InstanceEntry>>;

inline constexpr std::string_view kInstancesKey = "INSTANCES";

// {"INSTANCES": empty list}.
InstanceList initial_instance_list();

}  // namespace Pavona::Process
