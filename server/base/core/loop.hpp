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

// Lets the loop run what is ready before the awaiting coroutine goes on: work that would hold
// the loop for milliseconds (a page of hundreds of entries) is done in slices with this between.
Task<void> next_turn();

// Runs the loop on the calling thread until no work is left or stop() is called. When the
// environment names a file in NIMBREL_LOOP_TRACE, the loop runs one handler at a time and
// appends to that file, one line each, the on-CPU time in microseconds of every turn that took
// kTracedTurnFrom or more of the thread's CPU time (time spent waiting for work is not counted).
// A turn of kSampledTurnFrom or more is followed on its line by the stacks sampled in it as the
// loop thread's CPU time passed (a sample every few milliseconds): " @" and "file+0xoffset"
// frames, innermost first.
void run();
inline constexpr long kTracedTurnFrom = 1000;   // microseconds
inline constexpr long kSampledTurnFrom = 3000;  // microseconds
void stop();

}  // namespace Pavona::Core
