#pragma once
// The log levels, lowest first. Configuration and command line name them without regard
// to letter case.
#include "server/yaml/node.hpp"
#include "server/yaml/parse_context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona {

enum class LogLevel { All = 0, Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Fatal = 6, Off = 7 };

// "All", "Trace", ..., "Off"; a value outside the eight gives its number as text.
std::string log_level_name(LogLevel level);

// The member whose name matches `text` without regard to ASCII letter case.
std::optional<LogLevel> parse_log_level(std::string_view text);

// Reads a level from a configuration value: a scalar that the core schema reads as text and
// that names a member. Fails with "Expected scalar, not <kind>", "Expected String, not
// \"<text>\"" or "Unknown enum LogLevel value: \"<text>\"" at the node. An alias yields the
// text recorded for its anchor.
LogLevel read_log_level(Yaml::ParseContext& ctx, const Yaml::Node& node);

}  // namespace Pavona
