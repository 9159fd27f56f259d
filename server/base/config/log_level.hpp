#pragma once
// The names of the log levels: configuration and command line name them without regard to
// letter case.
#include "server/base/core/log.hpp"
#include "server/base/yaml/node.hpp"
#include "server/base/yaml/parse_context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona {

// "All", "Trace", ..., "Off"; a value outside the eight gives its number as text.
std::string log_level_name(Core::LogLevel level);

// The member whose name matches `text` without regard to ASCII letter case.
std::optional<Core::LogLevel> parse_log_level(std::string_view text);

// Reads a level from a configuration value: a scalar that the core schema reads as text and
// that names a member. Fails with "Expected scalar, not <kind>", "Expected String, not
// \"<text>\"" or "Unknown enum LogLevel value: \"<text>\"" at the node. An alias yields the
// text recorded for its anchor.
Core::LogLevel read_log_level(Yaml::ParseContext& ctx, const Yaml::Node& node);

}  // namespace Pavona
