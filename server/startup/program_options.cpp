/*
 * Ties each command-line option to a callback that writes into the configuration or ends the
 * start-up by throwing EarlyExit. The callbacks run later, while the parser reads the arguments,
 * but the help texts are put together at registration. Those that set a value assign it outright,
 * so reading the same arguments twice leaves the same configuration.
 */
#include "server/startup/program_options.hpp"

#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/base/config/config.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/web/http/option_parser.hpp"

namespace Pavona::Startup {

namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

// A decimal 32-bit integer with an optional sign and surrounding blanks.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  // The check above found a character that is no blank, so find_last_not_of finds one too and the
  // length is at least 1.
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  // std::from_chars takes a minus sign but no plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "3000000000" is read to its end but is out of range, while "12x" gives
  // 12 and stops early. A lone "+" leaves empty text, which from_chars reports as an error.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Checks only that the text is a number: 0 and negative values are accepted, and register_jobs
// then leaves the job out.
std::int32_t threads_argument(const std::string& value) {
  const std::optional<std::int32_t> threads = parse_int32(value);
  if (!threads) {
    write_stdout("THREADS must be integer\n");
    throw EarlyExit::exit(1);
  }
  return *threads;
}

std::string level_list() {
  std::string list = "[";
  // Counts through the enumerators, so it relies on their running from 0 to Off without gaps; a
  // level placed after Off would be missing from the help text.
  for (int value = 0; value <= static_cast<int>(Core::LogLevel::Off); ++value) {
    if (value > 0) list += ", ";
    list += "LogLevel::" + log_level_name(static_cast<Core::LogLevel>(value));
  }
  return list + "]";
}

}  // namespace

void register_program_options(Http::OptionParser& parser, Config& config) {
  parser.set_banner("Usage: pavona [arguments]");
  parser.on("-c THREADS", "--channel-threads=THREADS",
            "Number of threads for refreshing channels (default: " + std::to_string(config.channel_threads) + ")",
            [&config](const std::string& value) { config.channel_threads = threads_argument(value); });
  parser.on("-f THREADS", "--feed-threads=THREADS",
            "Number of threads for refreshing feeds (default: " + std::to_string(config.feed_threads) + ")",
            [&config](const std::string& value) { config.feed_threads = threads_argument(value); });
  parser.on("-o OUTPUT", "--output=OUTPUT", "Redirect output (default: " + config.output + ")",
            [&config](const std::string& value) { config.output = value; });
  parser.on("-l LEVEL", "--log-level=LEVEL",
            "Log level, one of " + level_list() + " (default: " + log_level_name(config.log_level) + ")",
            [&config](const std::string& value) {
              const std::optional<Core::LogLevel> level = parse_log_level(value);
              // Thrown before the assignment, so an unknown name leaves the configured level as it
              // was.
              if (!level) throw std::invalid_argument("Unknown enum LogLevel value: " + value);
              config.log_level = *level;
            });
  parser.on("-k", "--colorize", "Colorize logs", [&config](const std::string&) { config.colorize_logs = true; });
  parser.on("-v", "--version", "Print version", [](const std::string&) {
    // Written and flushed before the throw, since the throw ends the parsing.
    write_stdout(Statistics::SoftwareInfo::of_build().to_json(2) + "\n");
    throw EarlyExit::exit(0);
  });
  // The empty first argument means there is no short form. The callback has no database at hand,
  // so it only signals the wish and leaves the migrations to whoever catches the exception.
  parser.on("", "--migrate", "Run any migrations (beta, use at your own risk!!",
            [](const std::string&) { throw EarlyExit::migrate(); });
}

}  // namespace Pavona::Startup
