/*
 * Passes log messages to one logger shared by the whole process; until one is installed, messages
 * are dropped.
 */
#include "server/yt_backend/backend_log.hpp"

#include "server/helpers/log_handler.hpp"

namespace Pavona {

namespace {

// A function-local static is built on first use, so logging does not depend on the initialisation
// order of other globals.
std::shared_ptr<LogHandler>& slot() {
  static std::shared_ptr<LogHandler> logger;
  return logger;
}

}  // namespace

void install_backend_logger(std::shared_ptr<LogHandler> logger) { slot() = std::move(logger); }

bool backend_log_enabled(LogLevel level) {
  const auto& logger = slot();
  return logger && logger->enabled(level);
}

void backend_log(LogLevel level, std::string_view message) {
  const auto& logger = slot();
  if (!logger || !logger->enabled(level)) return;
  switch (level) {
    case LogLevel::Trace: logger->trace(message); break;
    case LogLevel::Debug: logger->debug(message); break;
    case LogLevel::Info: logger->info(message); break;
    case LogLevel::Warn: logger->warn(message); break;
    // Any level not named above is written as an error.
    default: logger->error(message); break;
  }
}

}  // namespace Pavona
