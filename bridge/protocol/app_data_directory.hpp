#pragma once
// The data root: the one folder that holds every piece of local data of the application and
// of its browser host. Both programs choose it with the same rule, each in its own process:
// the folder "Nimbrel" in the user's data folder ($XDG_DATA_HOME, by default
// ~/.local/share). Data of an older installation, kept in "Tessary" beside it, is moved into
// "Nimbrel" unless a PostgreSQL server still runs on it.
//
// The choice never creates the root; every owner of an entry under it creates what it needs.
#include "bridge/protocol/file_manager.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace Orvel::Bridge::AppDataDirectory {

inline constexpr std::string_view directoryName = "Nimbrel";
inline constexpr std::string_view legacyDirectoryName = "Tessary";

// The data root of this process. The first call makes the choice below for the user's data
// folder with the standard file manager and defaultIsProcessRunning; every later call, from
// any thread, returns the same path (threads that call during the first one wait for it).
// Throws std::runtime_error, and makes no choice, when the user has no home folder and
// $XDG_DATA_HOME is not set; a later call tries again.
const std::filesystem::path& rootURL();

using ProcessTest = std::function<bool(std::int32_t pid)>;

// The choice of the data root in `base`, with all its inputs as parameters; it runs the
// moves of a migration against `fileManager`. Never fails: every file-system error is
// absorbed and the answer is `base`/"Nimbrel" or `base`/"Tessary".
//
// - Nothing at the legacy path: the current path, whether it exists or not.
// - The legacy folder's "Postgres/postmaster.pid" names a process that `isProcessRunning`
//   reports running: the legacy path; nothing moves.
// - Otherwise, when the current path exists: each legacy entry whose name is not taken in
//   the current folder moves into it, and the legacy folder is removed once it is empty.
//   The answer is the current path.
// - Otherwise the legacy folder is renamed to the current path; when that fails, the answer
//   is the current path if something now exists there, else the legacy path.
std::filesystem::path resolveRootURL(const std::filesystem::path& base, FileManager& fileManager,
                                     const ProcessTest& isProcessRunning);
std::filesystem::path resolveRootURL(const std::filesystem::path& base, FileManager& fileManager);

// True when `pid` is greater than 0 and the null signal can be sent to it, or the system
// refuses that only for lack of permission (the process belongs to another user).
bool defaultIsProcessRunning(std::int32_t pid);

}  // namespace Orvel::Bridge::AppDataDirectory
