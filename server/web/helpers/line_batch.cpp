#include "server/web/helpers/line_batch.hpp"

#include "server/base/core/loop.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace Pavona {

namespace asio = boost::asio;

namespace {

enum class Kind { File, Socket, NonBlocking, Blocking };

// A descriptor of our own for `fd`, and how to write to it.
int own_descriptor(int fd, Kind& kind) {
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      kind = Kind::File;
      return fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    if (S_ISSOCK(st.st_mode)) {
      kind = Kind::Socket;
      return fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    // O_NONBLOCK belongs to the open file description, which the parent process or the
    // terminal's other users share through the inherited descriptor: opening the object
    // anew gives a description whose mode is ours alone.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int reopened = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (reopened >= 0) {
      kind = Kind::NonBlocking;
      return reopened;
    }
  }
  kind = Kind::Blocking;
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

struct LineBatch::State : std::enable_shared_from_this<LineBatch::State> {
  int fd = -1;
  Kind kind = Kind::Blocking;
  std::string buffer;
  std::size_t capacity = 0;
  std::size_t line_start = 0;
  bool overflow = false;
  bool scheduled = false;
  bool finished = false;
  std::uint64_t dropped = 0;
  std::uint64_t dropped_unreported = 0;
  std::unique_ptr<asio::posix::stream_descriptor> waiter;

  // Writes what the descriptor takes now. False when it would block.
  bool write_some() {
    std::size_t done = 0;
    bool blocked = false;
    while (done < buffer.size()) {
      const char* data = buffer.data() + done;
      const std::size_t size = buffer.size() - done;
      const ssize_t n =
          kind == Kind::Socket ? ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd, data, size);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        blocked = true;
        break;
      }
      // The output is gone (a closed pipe, a full disk): the lines are lost; count them.
      const auto lost = static_cast<std::uint64_t>(
          std::count(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), '\n'));
      dropped += lost;
      dropped_unreported += lost;
      done = buffer.size();
    }
    buffer.erase(0, done);
    return !blocked;
  }

  void flush() {
    if (waiter || buffer.empty()) return;
    if (write_some() || finished) return;
    wait_writable();
  }

  void wait_writable() {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return;
    waiter = std::make_unique<asio::posix::stream_descriptor>(Core::io(), copy);
    waiter->async_wait(asio::posix::stream_descriptor::wait_write,
                       [weak = weak_from_this()](const boost::system::error_code& ec) {
                         auto self = weak.lock();
                         if (!self || ec == asio::error::operation_aborted) return;
                         self->waiter.reset();
                         self->flush();
                       });
  }

  void schedule() {
    if (scheduled || waiter || finished) return;
    scheduled = true;
    asio::post(Core::io(), [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->scheduled = false;
      self->flush();
    });
  }
};

LineBatch::LineBatch(int fd, std::size_t capacity) : state_(std::make_shared<State>()) {
  state_->fd = own_descriptor(fd, state_->kind);
  state_->capacity = capacity;
  state_->buffer.reserve(capacity);
}

LineBatch::~LineBatch() {
  if (!state_->finished) finish(std::chrono::milliseconds(1000));
  if (state_->fd >= 0) ::close(state_->fd);
}

void LineBatch::begin_line() {
  state_->line_start = state_->buffer.size();
  state_->overflow = false;
}

void LineBatch::append(std::string_view piece) {
  State& s = *state_;
  if (s.overflow) return;
  if (s.buffer.size() + piece.size() + 1 > s.capacity) {
    s.overflow = true;
    return;
  }
  s.buffer.append(piece);
}

void LineBatch::end_line() {
  State& s = *state_;
  if (s.overflow || s.buffer.size() + 1 > s.capacity) {
    s.buffer.resize(s.line_start);
    s.overflow = false;
    ++s.dropped;
    ++s.dropped_unreported;
    return;
  }
  s.buffer.push_back('\n');
  if (s.finished) {
    s.flush();
  } else {
    s.schedule();
  }
}

void LineBatch::flush() { state_->flush(); }

void LineBatch::finish(std::chrono::milliseconds limit) {
  State& s = *state_;
  s.finished = true;
  s.waiter.reset();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!s.buffer.empty() && s.fd >= 0) {
    if (s.write_some()) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{s.fd, POLLOUT, 0};
    ::poll(&waiting, 1, static_cast<int>(left.count()));
  }
}

std::size_t LineBatch::pending() const { return state_->buffer.size(); }
std::size_t LineBatch::capacity() const { return state_->capacity; }
std::uint64_t LineBatch::dropped() const { return state_->dropped; }

std::uint64_t LineBatch::take_dropped() { return std::exchange(state_->dropped_unreported, 0); }

}  // namespace Pavona
