#pragma once
// The server's coroutine type. Everything the server does runs as a Task on the one
// event-loop thread (see loop.hpp).
#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace Pavona::Core {

template <class T = void>
using Task = boost::asio::awaitable<T>;

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
using Duration = Clock::duration;

// A deadline that never passes, for waits that are meant to last as long as the process
// (a job's queue, a listener's accept loop).
inline constexpr Deadline kNoDeadline = Deadline::max();

inline Deadline after(Duration d) { return Clock::now() + d; }

}  // namespace Pavona::Core
