#pragma once
// The project's own outside pages (source code, documentation, issues, the instance switcher)
// have stand-in addresses under the reserved ".example" domain until they are published. A page
// leaves a link to a stand-in out rather than send the visitor to a host that does not exist.
#include <string_view>

namespace Pavona::Frontend {

// Whether `address` (an "https://host/..." address or a bare host) names a host under
// ".example".
constexpr bool is_stand_in(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos)
    address.remove_prefix(scheme + 3);
  address = address.substr(0, address.find_first_of("/?#:"));
  return address == "example" || address.ends_with(".example");
}

}  // namespace Pavona::Frontend
