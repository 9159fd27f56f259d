#pragma once
// Replacing a file so that a reader never sees a part of it.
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
void write_atomically(const std::filesystem::path& path, std::string_view bytes,
                      mode_t mode = 0600);

}  // namespace Files
