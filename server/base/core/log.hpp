#pragma once
// The one way every module writes to the log. The program installs its logger here once;
// modules ask log_enabled() (or hand log() a function that makes the line) so that a line
// nobody wants is never formatted.
//
// Until a logger is installed, and again after install_logger(nullptr), Error and Fatal
// lines go to standard error and plain lines to standard output; every other line is dropped
// without being formatted.
#include <concepts>
#include <memory>
#include <string_view>

namespace Pavona::Core {

// Lowest first. A line has a level from Trace to Fatal; All and Off are only thresholds.
enum class LogLevel { All = 0, Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Fatal = 6, Off = 7 };

class Logger {
 public:
  virtual ~Logger() = default;

  // Whether a line of `level` would be written.
  virtual bool enabled(LogLevel level) const = 0;
  // One line of `level`; the logger adds what its lines carry (time, level) and drops a line
  // whose level it does not want.
  virtual void write(LogLevel level, std::string_view line) = 0;
  // One line exactly as given, whatever the level: the web server's own announcements
  // ("... is ready to lead at ...") and its "Exception: ..." lines.
  virtual void write_plain(std::string_view line) = 0;
};

// Replaces the logger; nullptr puts the default back. Not synchronised with the writers:
// install before the work that logs starts.
void install_logger(std::shared_ptr<Logger> logger);

// A thread that may not write to the logger itself (one of the blocking pool's) hands its lines
// to `forward` instead (`plain`: a write_plain_log line); nullptr, the default, writes them.
// Applies to the calling thread only.
using LineForward = void (*)(LogLevel level, std::string_view line, bool plain);
void forward_log_lines(LineForward forward);

bool log_enabled(LogLevel level);
void write_log(LogLevel level, std::string_view line);
void write_plain_log(std::string_view line);

// Writes the line that `make_line` returns, calling it only when `level` is wanted.
template <class MakeLine>
requires std::invocable<MakeLine&>
void log(LogLevel level, MakeLine&& make_line) {
  if (log_enabled(level)) write_log(level, make_line());
}

}  // namespace Pavona::Core
