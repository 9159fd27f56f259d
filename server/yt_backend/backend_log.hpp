#pragma once
// The logger through which the platform client writes. The start-up installs the server's
// logger (SERVER_LOGGER) here once it exists; until then, and in programs that install none,
// nothing is written.
#include "server/config/log_level.hpp"

#include <memory>
#include <string_view>

namespace Pavona {

class LogHandler;

void install_backend_logger(std::shared_ptr<LogHandler> logger);

// Whether a line of `level` would be written; callers check before formatting.
bool backend_log_enabled(LogLevel level);
void backend_log(LogLevel level, std::string_view message);

}  // namespace Pavona
