#pragma once
// Lines for one file descriptor, gathered in a buffer of fixed capacity and written in
// batches: a line that ends is written, together with every other line that ended meanwhile,
// once the loop has run the work that was ready (a post to the loop), not at once.
//
// Writing never blocks the loop. A pipe, FIFO or terminal gets a non-blocking description of
// its own (opened through /proc/self/fd, so the other holders of the descriptor keep their
// mode); a socket is written with MSG_DONTWAIT. When the reader does not keep up, the batch
// waits on the loop for the descriptor to take more, and the buffer fills meanwhile; a line
// that no longer fits is dropped whole and counted. A regular file is written directly, as
// is any descriptor that cannot be given a non-blocking description (writes may then block).
//
// Lines are built in place (begin_line, append..., end_line), so a line costs no allocation.
// One thread (the loop's) uses a batch; finish() must run while the loop still exists.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Adds the line feed and schedules the write; drops the line when it did not fit.
  void end_line();

  // Writes what the descriptor takes now, without waiting.
  void flush();
  // Writes everything, waiting at most `limit` for the reader; then stops the batch's waits on
  // the loop. For the end of the program: later lines are written by the next flush().
  void finish(std::chrono::milliseconds limit);

  // Bytes waiting to be written.
  std::size_t pending() const;
  std::size_t capacity() const;
  // Lines dropped so far since the last take_dropped().
  std::uint64_t take_dropped();
  std::uint64_t dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace Pavona
