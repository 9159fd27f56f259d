#pragma once
// Creating files and folders that only the user can read, and replacing a file so that a reader
// never sees a part of it.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace Files {

// Replaces `path` with `bytes`: a temporary file beside it is created (readable by the user
// alone), given `mode` before the first byte is written, filled, flushed to disk and renamed
// over `path`; then the folder is flushed, so that the new name outlives a crash. Either the
// old or the complete new file stands under the name at every moment. A symbolic link at
// `path` is replaced, not written through. The mode is set as given whatever the umask.
//
// Throws std::filesystem::filesystem_error naming `path`; the temporary file is removed then.
void write_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Creates `folder` and every missing folder above it, each with exactly `mode` (set after
// creation, so the umask neither widens nor narrows it). Folders that exist, and those another
// process creates meanwhile, keep theirs.
//
// Throws std::filesystem::filesystem_error naming the first path that stops it: ENOTDIR when
// something other than a folder stands there, else the system's error.
void create_folders(const std::filesystem::path& folder, mode_t mode = 0700);

}  // namespace Files
