/*
 * Converts log levels to names and back through one table indexed by the numeric value of the
 * enum. Reading from YAML first obtains a text through read_anchored and then looks it up with
 * parse_log_level, so the checks run in a fixed order: scalar, string, known name.
 */
#include "server/base/config/log_level.hpp"

#include "server/base/yaml/core_schema.hpp"
#include "server/base/yaml/readers.hpp"

#include <array>

namespace Pavona {

using Core::LogLevel;

namespace {

// Both directions cast between position and LogLevel, so the order must follow the enum: "Warn"
// stands for the value 4.
constexpr std::array<std::string_view, 8> kNames = {"All", "Trace", "Debug", "Info", "Warn", "Error", "Fatal", "Off"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // Equal sizes keep b[i] in range below, and make "Warning" no match for "Warn".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::string log_level_name(LogLevel level) {
  const auto index = static_cast<int>(level);
  if (index < 0 || index >= static_cast<int>(kNames.size())) return std::to_string(index);
  return std::string(kNames[static_cast<std::size_t>(index)]);
}

std::optional<LogLevel> parse_log_level(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (same_ignoring_case(text, kNames[i])) return static_cast<LogLevel>(i);
  return std::nullopt;
}

LogLevel read_log_level(Yaml::ParseContext& ctx, const Yaml::Node& node) {
  const std::string text = Yaml::read_anchored<std::string>(ctx, node, "String", [&] {
    if (!node.is_scalar()) Yaml::raise(node, "Expected scalar, not " + std::string(node.kind_name()));
    // A bare 4 is refused here and does not select "Warn", because the core schema reads it as a
    // number.
    if (Yaml::classify(node) != Yaml::ScalarKind::String)
      Yaml::raise(node, "Expected String, not " + Yaml::quoted(node.value()));
    return node.value();
  });
  // The lookup stands outside the lambda so that a text obtained through an alias is checked too.
  if (auto level = parse_log_level(text)) return *level;
  Yaml::raise(node, "Unknown enum LogLevel value: " + Yaml::quoted(text));
}

}  // namespace Pavona
