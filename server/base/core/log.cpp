/*
 * Hands each line to the calling thread's forward function if one is set, otherwise to the one
 * installed logger, which defaults to the standard streams.
 */
#include "server/base/core/log.hpp"

#include <cstdio>

namespace Pavona::Core {

namespace {

void put_line(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

class StandardStreams final : public Logger {
 public:
  // Off (7) ranks above Fatal (6), so without the upper bound this threshold would pass as a level
  // to write.
  bool enabled(LogLevel level) const override { return level >= LogLevel::Error && level < LogLevel::Off; }
  void write(LogLevel level, std::string_view line) override {
    if (enabled(level)) put_line(stderr, line);
  }
  void write_plain(std::string_view line) override { put_line(stdout, line); }
};

thread_local LineForward forwarding = nullptr;

// Built on first use, so code that logs during static initialisation still finds a logger.
std::shared_ptr<Logger>& installed() {
  static std::shared_ptr<Logger> logger = std::make_shared<StandardStreams>();
  return logger;
}

}  // namespace

void install_logger(std::shared_ptr<Logger> logger) {
  installed() = logger ? std::move(logger) : std::make_shared<StandardStreams>();
}

bool log_enabled(LogLevel level) { return installed()->enabled(level); }

void forward_log_lines(LineForward forward) { forwarding = forward; }

void write_log(LogLevel level, std::string_view line) {
  if (forwarding) return forwarding(level, line, false);
  installed()->write(level, line);
}

void write_plain_log(std::string_view line) {
  // Off only fills the level parameter here; the true flag marks the line as plain.
  if (forwarding) return forwarding(LogLevel::Off, line, true);
  installed()->write_plain(line);
}

}  // namespace Pavona::Core
