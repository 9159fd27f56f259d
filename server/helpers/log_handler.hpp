#pragma once
// The server's one logger. Level lines ("2026-01-02 03:04:05 UTC [info] message") go to
// standard output; the framework's own lines (ready, shutdown, escaped exceptions) go to the
// configured output through write(). As the second handler of the chain it times each
// request and logs "<status> <method> <resource> <elapsed>" at info level.
#include "server/config/log_level.hpp"
#include "server/http/handler.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace Pavona {

class LogHandler : public Http::BaseLogHandler {
 public:
  // `output` receives the plain writes and stays owned by the caller. Colour is decided by
  // the caller (see colors_from_environment()).
  LogHandler(std::FILE* output, LogLevel level, bool color);

  LogLevel level() const { return level_; }
  void set_level(LogLevel level) { level_ = level; }
  // Whether a line of `severity` would be written; callers check before formatting.
  bool enabled(LogLevel severity) const { return level_ <= severity; }

  void trace(std::string_view message) { line(LogLevel::Trace, message); }
  void debug(std::string_view message) { line(LogLevel::Debug, message); }
  void info(std::string_view message) { line(LogLevel::Info, message); }
  void warn(std::string_view message) { line(LogLevel::Warn, message); }
  void error(std::string_view message) { line(LogLevel::Error, message); }

  // The text and a line feed to the output, flushed at once; no time, tag or level check.
  void write(std::string_view text) override;

  Core::Task<void> call(Http::Context& ctx) override;

  // Where level lines go (standard output unless a test redirects them).
  void set_line_sink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }

  // True when standard output and standard error are terminals, TERM is not "dumb" and
  // NO_COLOR is unset or empty.
  static bool colors_from_environment();

 private:
  void line(LogLevel severity, std::string_view message);

  std::FILE* output_;
  LogLevel level_;
  bool color_;
  std::function<void(std::string_view)> sink_;
};

// The request target as it may appear in a request line. Secrets never do: the value of a
// query parameter named "token" and the token segment of "/feed/webhook/<token>" are
// replaced by "***". Above Debug, a target that mentions "search" or "q=" (any letter case)
// is cut to its path so search terms stay out of the log.
std::string loggable_resource(std::string_view target, LogLevel level);

// "12.35ms" from 1 ms up, else microseconds: "512.0µs".
std::string elapsed_text(std::chrono::nanoseconds elapsed);

// "2026-01-02 03:04:05 UTC" for a time in seconds since 1970.
std::string utc_time_text(std::int64_t unix_seconds);

}  // namespace Pavona
