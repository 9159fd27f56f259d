#include "server/base/config/fields.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace Pavona::ConfigSchema {

Yaml::Node float_node(float value) {
  if (std::isnan(value)) return plain(".nan");
  if (std::isinf(value)) return plain(value > 0 ? ".inf" : "-.inf");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // The shortest form of a whole number has no point ("1"), which would read back as an
  // integer; the exponent form ("1e+20") already reads as a float.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return plain(std::move(text));
}

Yaml::Node LogLevelKind::write(Core::LogLevel level) {
  std::string name = log_level_name(level);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Yaml::text_scalar(std::move(name));
}

}  // namespace Pavona::ConfigSchema
