#include "app/supervisor/service_ports.hpp"

#include <charconv>

namespace Nimbrel {

std::optional<ServicePorts> parseServicePorts(std::string_view text) {
  int values[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), values[i]);
    if (ec != std::errc() || end != part.data() + part.size() || values[i] < 1 || values[i] > 65535)
      return std::nullopt;
    if ((comma == std::string_view::npos) != (i == 2)) return std::nullopt;
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return ServicePorts{values[0], values[1], values[2]};
}

}  // namespace Nimbrel
