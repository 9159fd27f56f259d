#pragma once
// The project's own outside pages (source code, documentation, issues, the instance switcher)
// have stand-in addresses under the reserved ".example" domain until they are published. A page
// leaves a link to a stand-in out rather than send the visitor to a host that does not exist.
#include "server/base/addresses/outside_addresses.hpp"

namespace Pavona::Frontend {

using Addresses::is_stand_in;

}  // namespace Pavona::Frontend
