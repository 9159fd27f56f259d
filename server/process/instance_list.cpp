/*
 * Builds the starting instance list: one key, kInstancesKey, with an empty value.
 */
#include "server/process/instance_list.hpp"

namespace Pavona {

InstanceList initial_instance_list() {
  InstanceList list;
  list[std::string(kInstancesKey)] = {};
  return list;
}

}  // namespace Pavona
