#pragma once
// The process's event loop: one io_context, run by one thread. Process-wide values are
// touched only from that thread, so they need no locks.
#include "server/base/core/task.hpp"

#include <string>

namespace boost::asio {
class io_context;
}

namespace Pavona::Core {

// The one io_context of the process.
boost::asio::io_context& io();

// Starts `task` on the loop. An exception that escapes it is logged at error level as
// "<name>: <message>"; it never disappears silently.
void spawn(Task<void> task, std::string name);

// Runs the loop on the calling thread until no work is left or stop() is called.
void run();
void stop();

}  // namespace Pavona::Core
