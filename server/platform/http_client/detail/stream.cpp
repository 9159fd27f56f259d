/*
 * Converts between time limits and deadlines, and builds whole-buffer reads and writes on a
 * Stream's virtual calls.
 */
#include "server/platform/http_client/detail/stream.hpp"

#include "server/platform/http_client/errors.hpp"

#include <algorithm>

namespace Pavona::HttpClient::detail {

using Pavona::Core::Clock;

Pavona::Core::Duration within(Pavona::Core::Duration limit, Pavona::Core::Deadline deadline) {
  const auto now = Clock::now();
  if (deadline <= now) return Pavona::Core::Duration::zero();
  return std::min(limit, deadline - now);
}

Pavona::Core::Deadline deadline_after(Pavona::Core::Duration limit) {
  const auto now = Clock::now();
  if (limit <= Pavona::Core::Duration::zero()) return now;
  // Tested by subtraction, since now + limit could overflow for a huge limit.
  if (limit >= Pavona::Core::kNoDeadline - now) return Pavona::Core::kNoDeadline;
  return now + limit;
}

Pavona::Core::Task<void> read_exact(Stream& stream, char* data, std::size_t size) {
  std::size_t done = 0;
  // read_some may deliver less than asked: for a size of 10, reads of 4 and 6 end the loop. A size
  // of 0 never touches the stream.
  while (done < size) {
    std::size_t n = co_await stream.read_some(data + done, size - done);
    if (n == 0) throw IoError("End of file reached");
    done += n;
  }
}

Pavona::Core::Task<void> write_all(Stream& stream, std::string_view data) { co_await stream.write(data, {}); }

}  // namespace Pavona::HttpClient::detail
