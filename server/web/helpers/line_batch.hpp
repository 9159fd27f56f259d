#pragma once
// Lines for one file descriptor, handed by the loop to a writer thread of the batch's own
// through a queue of fixed capacity: the loop never waits for the output. A line that would
// not fit in the queue (a reader that does not keep up, a paused terminal, a pipe nobody reads)
// is dropped whole and counted.
//
// The writer waits on the descriptor rather than in it where it can: a pipe, FIFO or terminal
// gets a non-blocking description of its own (opened through /proc/self/fd, so the other
// holders of the descriptor keep their mode), and a socket is written with MSG_DONTWAIT. A
// regular file, or a descriptor that cannot be given a non-blocking description, is written
// as it is.
//
// Lines are built in place (begin_line, append..., end_line) in a buffer the loop reuses, so a
// line costs no allocation. One thread (the loop's) builds lines; finish() ends the writer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Pavona {

class LineBatch {
 public:
  static constexpr std::size_t kDefaultCapacity = 1 << 20;

  // Writes to (its own copy of) `fd`, which stays the caller's.
  explicit LineBatch(int fd, std::size_t capacity = kDefaultCapacity);
  ~LineBatch();
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  void begin_line();
  void append(std::string_view piece);
  void append(char c) { append(std::string_view(&c, 1)); }
  // Adds the line feed and queues the line for the writer; drops the line when it does not fit.
  void end_line();

  // Waits at most `limit` for the writer to write everything queued, then ends it. For the end
  // of the program: later lines are written at once, as far as the descriptor takes them
  // without waiting.
  void finish(std::chrono::milliseconds limit);

  // Bytes queued and not written yet.
  std::size_t pending() const;
  std::size_t capacity() const;
  // Lines dropped so far since the last take_dropped().
  std::uint64_t take_dropped();
  std::uint64_t dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::string line_;  // the line being built
  bool overflow_ = false;
};

}  // namespace Pavona
