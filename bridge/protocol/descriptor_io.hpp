#pragma once
// Writing to a file descriptor when a write may take only part of the bytes.
#include <string_view>

namespace DescriptorIO {

// Writes all of `bytes` to `fd`, going on after short writes and interrupted calls. False
// when a write fails; errno then says why (EIO when the descriptor took nothing).
bool writeAll(int fd, std::string_view bytes);

}  // namespace DescriptorIO
