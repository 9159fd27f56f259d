#pragma once
// Creating private folders.
#include <sys/types.h>

#include <filesystem>

namespace Files {

// Creates `folder` and every missing folder above it, each with exactly `mode` (set after
// creation, so the umask neither widens nor narrows it). Folders that exist, and those another
// process creates meanwhile, keep theirs.
//
// Throws std::filesystem::filesystem_error naming the first path that stops it: ENOTDIR when
// something other than a folder stands there, else the system's error.
void create_folders(const std::filesystem::path& folder, mode_t mode = 0700);

}  // namespace Files
