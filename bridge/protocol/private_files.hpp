#pragma once
// Creating the bridge's folders and files so that only the user can read them, and so that a
// reader never sees a half-written file.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace PrivateFiles {

// Creates `folder` and every missing folder above it with the permissions `mode` (set
// explicitly, so the umask cannot widen or narrow them). Folders that exist keep theirs.
// Throws std::filesystem::filesystem_error, also when something other than a folder is in
// the way.
void createDirectories(const std::filesystem::path& folder, mode_t mode);

// Replaces `file` with `bytes`: a temporary file beside it, created with `mode` before
// anything is written, is filled, flushed to disk and renamed over `file`. Either the old or
// the complete new file exists under the name at every moment. Throws
// std::filesystem::filesystem_error; the temporary file is removed on failure.
void writeAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

}  // namespace PrivateFiles
