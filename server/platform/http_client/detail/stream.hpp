#pragma once
// A connected byte stream (TCP, or TLS over TCP) whose single reads and writes are bounded by
// time limits. Internal to the HTTP client.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <string_view>

namespace Pavona::HttpClient::detail {

class Stream {
 public:
  virtual ~Stream() = default;

  // Limits for each later read and write.
  void set_limits(Pavona::Core::Duration read, Pavona::Core::Duration write) {
    read_limit_ = read;
    write_limit_ = write;
  }
  // A point in time that no later read or write may pass, whatever its own limit.
  void set_deadline(Pavona::Core::Deadline deadline) { deadline_ = deadline; }

  // Up to `size` bytes; 0 once the peer closed the stream. Throws TimeoutError
  // ("Read timed out", or "Exchange timed out" at the deadline) or IoError.
  virtual Pavona::Core::Task<std::size_t> read_some(char* data, std::size_t size) = 0;

  // Writes both pieces. Throws TimeoutError ("Write timed out", or "Exchange timed out" at
  // the deadline) or IoError.
  virtual Pavona::Core::Task<void> write(std::string_view first, std::string_view second) = 0;

  // True when the peer has neither sent data nor closed the stream since the last read: the
  // state of a kept-alive connection that can carry a next request. Protocol messages that
  // carry no data (TLS session tickets) are taken in passing.
  virtual bool idle_and_open() = 0;
  // Acknowledges what has arrived at once instead of after the system's delay (up to 40 ms):
  // a peer that holds back the short last segment of an answer until what it sent before is
  // acknowledged (Nagle's algorithm) then sends it without waiting.
  virtual void acknowledge_now() {}

 protected:
  Pavona::Core::Duration read_limit_ = std::chrono::seconds(60);
  Pavona::Core::Duration write_limit_ = std::chrono::seconds(60);
  Pavona::Core::Deadline deadline_ = Pavona::Core::kNoDeadline;
};

// `limit` from now, cut short by `deadline`; never negative.
Pavona::Core::Duration within(Pavona::Core::Duration limit, Pavona::Core::Deadline deadline);

// The deadline `limit` from now; kNoDeadline when that lies beyond what the clock can hold.
Pavona::Core::Deadline deadline_after(Pavona::Core::Duration limit);

// Reads exactly `size` bytes. Throws IoError "End of file reached" when the stream ends first.
Pavona::Core::Task<void> read_exact(Stream& stream, char* data, std::size_t size);

Pavona::Core::Task<void> write_all(Stream& stream, std::string_view data);

}  // namespace Pavona::HttpClient::detail
