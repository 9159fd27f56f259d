#pragma once
// The administrator's save of the server-wide settings: the running record written back over
// the file it was loaded from.
#include "server/base/config/config.hpp"
#include "server/base/core/task.hpp"

#include <string>
#include <string_view>

namespace Pavona {

// Writes config.to_yaml() over the file named by `config.loaded_from` (symbolic links
// followed), replacing it atomically: a new file with mode 0600 in the same folder, synced
// to disk, then renamed over the old one. The text is made first, so a writer error leaves
// the file as it was. Returns false and writes nothing when the record has no file (its
// text came from PAVONA_CONFIG, which the next start reads again). Throws the writer's
// errors and std::system_error for a failed write.
bool save_config(const Config& config);

// The same for the event loop: the text is made on the calling thread, the file is written
// on the blocking pool.
Core::Task<bool> save_config_in_background(const Config& config);

// Replaces the file at `path` with `text` atomically, the new file created with `mode`.
// Throws std::system_error.
void replace_file_atomically(const std::string& path, std::string_view text, unsigned mode);

}  // namespace Pavona
