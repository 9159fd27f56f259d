#pragma once
// A file descriptor with one owner, and writing to a descriptor that may take only part of the
// bytes at a time.
#include <string_view>
#include <utility>

namespace Files {

// Closes the descriptor it holds when it goes; -1 holds none.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, going on after short writes and interrupted calls. False
// when a write fails; errno then says why (EIO when the descriptor took nothing).
bool write_all(int fd, std::string_view bytes);

}  // namespace Files
