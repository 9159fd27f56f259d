/*
 * Builds the starting list with its key present, so lookups succeed before any instance is known.
 */
#include "server/base/process/instance_list.hpp"

namespace Pavona::Process {

InstanceList initial_instance_list() {
  InstanceList list;
  list[std::string(kInstancesKey)] = {};
  return list;
}

}  // namespace Pavona::Process
