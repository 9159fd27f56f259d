#pragma once
// Reading a small file whole, with a bound on its size.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Files {

enum class Links {
  follow,
  // A symbolic link as the last part of the path is refused (ELOOP).
  refuse,
};

// The whole content of the regular file at `path`, of at most `max_bytes` (the bound holds for
// what is read, should the file grow meanwhile). Never blocks on a FIFO or a device: anything
// but a regular file is refused.
//
// Throws std::filesystem::filesystem_error naming `path`, with the code: ENOENT when nothing is
// there, EFBIG when the file holds more than `max_bytes`, EISDIR for a folder, EINVAL for
// another kind of file, ELOOP for a refused link, or what opening or reading failed with.
std::string read_bounded(const std::filesystem::path& path, std::size_t max_bytes, Links links = Links::follow);

// read_bounded, with nothing where it throws.
std::optional<std::string> try_read_bounded(const std::filesystem::path& path, std::size_t max_bytes,
                                            Links links = Links::follow);

}  // namespace Files
