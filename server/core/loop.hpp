#pragma once
// The process's event loop: one io_context, run by one thread. Process-wide values are
// touched only from that thread, so they need no locks.
#include "server/core/task.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace Pavona::Core {

// The one io_context of the process.
boost::asio::io_context& io();

// Starts `task` on the loop. An exception that escapes it is reported through the error sink
// as "<name>: <message>"; it never disappears silently.
void spawn(Task<void> task, std::string name);

// Where escaped exceptions of spawned tasks are reported (standard error until the server's
// logger takes over).
using ErrorSink = std::function<void(std::string_view line)>;
void set_error_sink(ErrorSink sink);
void report_error(std::string_view line);

// Runs the loop on the calling thread until no work is left or stop() is called.
void run();
void stop();

}  // namespace Pavona::Core
