#pragma once
// The server's one logger, installed in the log seam (server/base/core/log.hpp). Level lines
// ("2026-01-02 03:04:05 UTC [info] message") go to standard output; plain lines (the
// framework's ready, shutdown and "Exception: ..." lines) go to the configured output. As the
// second handler of the chain it times each request and logs
// "<status> <method> <resource> <elapsed>" at info level.
//
// Level and request lines (and plain lines for standard output) are formatted straight into a
// LineBatch (line_batch.hpp), without an allocation per line, and written by its writer thread:
// the loop never waits for the output, and a reader that falls behind costs lines (dropped and
// counted; a warn line tells how many once the writer has caught up), not requests. The time
// text is made once per second.
#include "server/base/core/log.hpp"
#include "server/web/helpers/line_batch.hpp"
#include "server/web/http/handler.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace Pavona {

// The length of "2026-01-02 03:04:05 UTC".
inline constexpr std::size_t kUtcTimeTextSize = 23;

class LogHandler : public Http::Handler, public Core::Logger {
 public:
  // `output` receives the plain lines and stays owned by the caller; level lines go to
  // `lines_fd` (standard output unless a test says otherwise). Colour is decided by the caller
  // (see colors_from_environment()).
  LogHandler(std::FILE* output, Core::LogLevel level, bool color, int lines_fd = 1,
             std::size_t batch_capacity = LineBatch::kDefaultCapacity);

  Core::LogLevel level() const { return level_; }
  void set_level(Core::LogLevel level) { level_ = level; }
  bool enabled(Core::LogLevel severity) const override { return level_ <= severity; }

  // Time, tag and the message, in the tag's colour when colour is on.
  void write(Core::LogLevel severity, std::string_view message) override;
  // The text and a line feed to the output (for standard output, after the lines queued
  // before it); no time, tag or level check.
  void write_plain(std::string_view text) override;

  Core::Task<void> call(Http::Context& ctx) override;

  // Where level lines go instead of the batch (for tests; the line comes without line feed).
  void set_line_sink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }

  // Writes the lines still waiting, for at most `limit`; for the end of the program, while
  // the loop still exists.
  void finish(std::chrono::milliseconds limit);
  // Lines lost to a reader that fell behind or went away.
  std::uint64_t dropped_lines() const { return batch_.dropped(); }

  // True when standard output and standard error are terminals, TERM is not "dumb" and
  // NO_COLOR is unset or empty.
  static bool colors_from_environment();

 private:
  // "YYYY-MM-DD HH:MM:SS UTC" of now, made once per second.
  std::string_view time_text();
  // The colour, the time and the tag of a line.
  template <class Out>
  void begin_line(Out& out, Core::LogLevel severity);
  template <class Out>
  void format_line(Out& out, Core::LogLevel severity, std::string_view message);
  template <class Out>
  void format_request_line(Out& out, Http::Context& ctx, int status, std::chrono::nanoseconds elapsed);
  // One line, made by `format` into the test sink or the batch.
  template <class Format>
  void emit(const Format& format);
  // Before a line: the warn line about dropped lines, once the batch has room again.
  void report_drops();

  std::FILE* output_;
  Core::LogLevel level_;
  bool color_;
  bool plain_in_batch_;  // the plain lines' output is the batch's descriptor
  std::function<void(std::string_view)> sink_;
  LineBatch batch_;
  std::int64_t cached_second_ = -1;
  char time_text_[kUtcTimeTextSize] = {};
};

// The request target as it may appear in a request line. Secrets never do: the value of a
// query parameter named "token" or "session" (any letter case) and the token segment of
// "/feed/webhook/<token>" are replaced by "***". Above Debug, a target that mentions "search" or "q=" (any letter case)
// is cut to its path so search terms stay out of the log.
std::string loggable_resource(std::string_view target, Core::LogLevel level);

// "12.35ms" from 1 ms up, else microseconds: "512.0µs".
std::string elapsed_text(std::chrono::nanoseconds elapsed);

// "2026-01-02 03:04:05 UTC" for a time in seconds since 1970.
std::string utc_time_text(std::int64_t unix_seconds);
// The same into `out`, which holds kUtcTimeTextSize bytes.
void write_utc_time_text(std::int64_t unix_seconds, char* out);

}  // namespace Pavona
