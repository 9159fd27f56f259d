#include "server/pg/socket_wait.hpp"

#include "server/core/loop.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <poll.h>

namespace asio = boost::asio;

namespace Pavona::Pg {

struct SocketWait::Descriptor {
  explicit Descriptor(int fd) : socket(Core::io(), fd) {}
  // The descriptor only borrows the socket: hand it back rather than close it.
  ~Descriptor() { socket.release(); }
  asio::posix::stream_descriptor socket;
};

SocketWait::SocketWait(int fd) : fd_(fd) {}

SocketWait::~SocketWait() = default;

Core::Task<bool> SocketWait::wait(Events events, Core::Deadline deadline) {
  // Asio's reactor is edge-triggered and a wait does not look at the socket first, so data
  // that arrived before the wait and that libpq left unread would not wake it. Looking first
  // closes that gap.
  pollfd probe{fd_, static_cast<short>(((events & kRead) ? POLLIN : 0) |
                                        ((events & kWrite) ? POLLOUT : 0)),
               0};
  if (::poll(&probe, 1, 0) > 0) co_return true;
  if (Core::Clock::now() >= deadline) co_return false;

  if (!descriptor_) descriptor_ = std::make_unique<Descriptor>(fd_);
  auto& socket = descriptor_->socket;
  using namespace asio::experimental::awaitable_operators;
  using Wait = asio::posix::descriptor_base;
  asio::steady_timer timer(Core::io(), deadline);
  if (events == kRead) {
    auto race = socket.async_wait(Wait::wait_read, asio::use_awaitable) ||
                timer.async_wait(asio::use_awaitable);
    auto winner = co_await std::move(race);
    co_return winner.index() == 0;
  }
  if (events == kWrite) {
    auto race = socket.async_wait(Wait::wait_write, asio::use_awaitable) ||
                timer.async_wait(asio::use_awaitable);
    auto winner = co_await std::move(race);
    co_return winner.index() == 0;
  }
  auto race = socket.async_wait(Wait::wait_read, asio::use_awaitable) ||
              socket.async_wait(Wait::wait_write, asio::use_awaitable) ||
              timer.async_wait(asio::use_awaitable);
  auto winner = co_await std::move(race);
  co_return winner.index() != 2;
}

}  // namespace Pavona::Pg
