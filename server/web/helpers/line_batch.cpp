#include "server/web/helpers/line_batch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Pavona {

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

// How long the writer waits on a descriptor that takes nothing before it looks whether it
// should end.
constexpr int kWaitSliceMs = 50;

}  // namespace

struct LineBatch::State {
  int fd = -1;
  Kind kind = Kind::Blocking;
  std::size_t capacity = 0;

  std::mutex mutex;
  std::condition_variable wake;     // the writer: lines queued, or the end
  std::condition_variable written;  // finish(): the queue written
  std::string queued;               // guarded by `mutex`
  bool writing = false;             // guarded: the writer holds a batch
  bool stopping = false;            // guarded
  std::atomic<bool> stop_now = false;
  std::atomic<std::size_t> unwritten = 0;  // queued and being written
  std::atomic<std::uint64_t> dropped = 0;
  std::atomic<std::uint64_t> dropped_unreported = 0;
  bool finished = false;   // the loop's: the writer has ended
  bool abandoned = false;  // the loop's: the writer was left in a write that may never end
  std::thread writer;

  void count_lost(std::string_view lines) {
    const auto lost = static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
    dropped += lost;
    dropped_unreported += lost;
  }

  // Writes `text`, waiting for the descriptor while `patient()` holds; what is left when it does
  // not, or when the output is gone (a closed pipe, a full disk), is lost and counted.
  template <class Patient>
  void write_all(std::string_view text, Patient patient) {
    while (!text.empty()) {
      const ssize_t n = kind == Kind::Socket ? ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                             : ::write(fd, text.data(), text.size());
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && patient()) {
        pollfd waiting{fd, POLLOUT, 0};
        ::poll(&waiting, 1, kWaitSliceMs);
        continue;
      }
      break;
    }
    count_lost(text);
  }

  void run() {
    std::string batch;
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return !queued.empty() || stopping; });
      if (queued.empty()) break;
      batch.swap(queued);
      writing = true;
      lock.unlock();
      write_all(batch, [this] { return !stop_now; });
      unwritten -= batch.size();
      batch.clear();
      lock.lock();
      writing = false;
      if (queued.empty()) written.notify_all();
    }
  }
};

LineBatch::LineBatch(int fd, std::size_t capacity) : state_(std::make_shared<State>()) {
  state_->fd = own_descriptor(fd, state_->kind);
  state_->capacity = capacity;
  state_->queued.reserve(capacity);
  line_.reserve(256);
  state_->writer = std::thread([state = state_] { state->run(); });
}

LineBatch::~LineBatch() {
  if (!state_->finished) finish(std::chrono::milliseconds(1000));
  // An abandoned writer still holds the descriptor: its number must not go to another file.
  if (state_->fd >= 0 && !state_->abandoned) ::close(state_->fd);
}

void LineBatch::begin_line() {
  line_.clear();
  overflow_ = false;
}

void LineBatch::append(std::string_view piece) {
  if (overflow_) return;
  if (line_.size() + piece.size() + 1 > state_->capacity) {
    overflow_ = true;
    return;
  }
  line_.append(piece);
}

void LineBatch::end_line() {
  State& s = *state_;
  line_.push_back('\n');
  const bool fits = !overflow_ && s.unwritten + line_.size() <= s.capacity;
  if (!fits) {
    ++s.dropped;
    ++s.dropped_unreported;
  } else if (s.finished) {
    s.write_all(line_, [] { return false; });
  } else {
    bool was_empty = false;
    {
      const std::lock_guard lock(s.mutex);
      was_empty = s.queued.empty();
      s.queued.append(line_);
      s.unwritten += line_.size();
    }
    if (was_empty) s.wake.notify_one();
  }
  line_.clear();
  overflow_ = false;
}

void LineBatch::finish(std::chrono::milliseconds limit) {
  State& s = *state_;
  if (s.finished) return;
  bool drained = false;
  {
    std::unique_lock lock(s.mutex);
    drained = s.written.wait_for(lock, limit, [&s] { return s.queued.empty() && !s.writing; });
    s.stopping = true;
  }
  // A reader that never came back costs the lines still waiting, not the program's end.
  if (!drained) s.stop_now = true;
  s.wake.notify_one();
  // A descriptor written as it is may hold the writer in a write that never ends.
  if (drained || s.kind != Kind::Blocking) {
    s.writer.join();
  } else {
    s.writer.detach();
    s.abandoned = true;
  }
  s.finished = true;
}

std::size_t LineBatch::pending() const { return state_->unwritten; }
std::size_t LineBatch::capacity() const { return state_->capacity; }
std::uint64_t LineBatch::dropped() const { return state_->dropped; }

std::uint64_t LineBatch::take_dropped() { return state_->dropped_unreported.exchange(0); }

}  // namespace Pavona
