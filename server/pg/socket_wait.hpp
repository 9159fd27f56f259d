#pragma once
// Waiting for a socket that another library (libpq) owns and reads itself. The socket is
// never closed here.
#include "server/core/task.hpp"

#include <memory>

namespace Pavona::Pg {

class SocketWait {
 public:
  enum Events { kRead = 1, kWrite = 2, kReadOrWrite = 3 };

  explicit SocketWait(int fd);
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;
  ~SocketWait();

  int fd() const { return fd_; }
  // True once the socket is ready for `events` (or has failed, which the owner then reads);
  // false when `deadline` passes first.
  Core::Task<bool> wait(Events events, Core::Deadline deadline);

 private:
  struct Descriptor;
  int fd_;
  std::unique_ptr<Descriptor> descriptor_;
};

}  // namespace Pavona::Pg
