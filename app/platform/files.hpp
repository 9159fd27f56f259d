#pragma once
// Files the application keeps: atomic writes, bounded reads and private folders.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Platform {

// Replaces `path` with `bytes` so that a reader sees the old content or the new, never a
// part: a temporary file beside it is created with `mode` before anything is written, filled,
// flushed to disk, renamed over `path`, and the folder is flushed. Throws std::system_error
// naming the path; the temporary file is removed then.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         mode_t mode = 0644);

// The whole content of a regular file (symbolic links followed) of at most `maxBytes`;
// nothing when it is missing, unreadable, not a regular file or larger.
std::optional<std::string> readFileBounded(const std::filesystem::path& path,
                                           std::size_t maxBytes);

// Creates `path` with every missing parent; each folder it creates gets `mode`. Existing
// folders are left as they are. Throws std::system_error naming the path.
void createFolders(const std::filesystem::path& path, mode_t mode = 0700);

// True when `text` is valid UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace Nimbrel::Platform
