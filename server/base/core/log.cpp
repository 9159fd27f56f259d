#include "server/base/core/log.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/loop.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <string>

namespace Pavona::Core {

namespace {

void put_line(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

class StandardStreams final : public Logger {
 public:
  bool enabled(LogLevel level) const override { return level >= LogLevel::Error && level < LogLevel::Off; }
  void write(LogLevel level, std::string_view line) override {
    if (enabled(level)) put_line(stderr, line);
  }
  void write_plain(std::string_view line) override { put_line(stdout, line); }
};

std::shared_ptr<Logger>& installed() {
  static std::shared_ptr<Logger> logger = std::make_shared<StandardStreams>();
  return logger;
}

}  // namespace

void install_logger(std::shared_ptr<Logger> logger) {
  installed() = logger ? std::move(logger) : std::make_shared<StandardStreams>();
}

bool log_enabled(LogLevel level) { return installed()->enabled(level); }

// The logger belongs to the loop: a line written on the blocking pool (a reader of the
// platform's answers there logs what it skips) is handed to the loop as a copy and written
// there, in the order the pool wrote it. The loop runs while the pool's work is awaited.
void write_log(LogLevel level, std::string_view line) {
  if (on_blocking_pool()) {
    boost::asio::post(io(), [level, copy = std::string(line)] { installed()->write(level, copy); });
    return;
  }
  installed()->write(level, line);
}

void write_plain_log(std::string_view line) {
  if (on_blocking_pool()) {
    boost::asio::post(io(), [copy = std::string(line)] { installed()->write_plain(copy); });
    return;
  }
  installed()->write_plain(line);
}

}  // namespace Pavona::Core
