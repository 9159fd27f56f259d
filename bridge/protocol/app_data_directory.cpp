/*
 * Chooses the data root and, where needed, migrates the older folder into it. resolveRootURL()
 * first looks for the legacy folder, then for a live database server in it, and only then moves
 * anything, either entry by entry or by renaming the whole folder. rootURL() runs that choice once
 * per process and keeps the answer, so the path stays the same even if the folders change later.
 */
#include "bridge/protocol/app_data_directory.hpp"

#include "bridge/protocol/unicode_text.hpp"
#include "lib/files/xdg_folders.hpp"

#include <signal.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>

namespace Orvel::Bridge::AppDataDirectory {

namespace {

// postmaster.pid is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaximumPidFileBytes = 64 * 1024;

// Takes an optional sign and ASCII digits only. The sum is kept in 64 bits and may reach
// 2147483648, one above the 32-bit maximum, so that "-2147483648" passes the loop and fits once
// negated; the same digits without the minus sign fail the final range check. Stopping at that
// bound also keeps long digit strings from overflowing the sum.
std::optional<std::int32_t> parseInt32(std::u32string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == U'+' || text.front() == U'-')) {
    negative = text.front() == U'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char32_t c : text) {
    if (c < U'0' || c > U'9') return std::nullopt;
    value = value * 10 + (c - U'0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// The process id on the first non-empty line of the folder's postmaster.pid, tested with
// `isProcessRunning`.
bool hasActivePostgresProcess(const std::filesystem::path& folder, FileManager& fileManager,
                              const ProcessTest& isProcessRunning) {
  std::filesystem::path pidFile = folder / "Postgres" / "postmaster.pid";
  if (!fileManager.fileExists(pidFile)) return false;
  std::optional<std::string> bytes = fileManager.contents(pidFile, kMaximumPidFileBytes);
  if (!bytes) return false;
  std::optional<std::u32string> text = UnicodeText::decodeUtf8(*bytes);
  if (!text) return false;

  std::u32string_view rest = *text;
  std::u32string_view line;
  // Skips empty lines only. A line of blanks ends the search, is trimmed to nothing and gives no
  // process id. For "\n812\n5432" the first pass yields an empty line and the second yields "812".
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !UnicodeText::isLineBreak(rest[end])) ++end;
    line = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (!line.empty()) break;
  }
  while (!line.empty() && UnicodeText::isWhitespace(line.front())) line.remove_prefix(1);
  while (!line.empty() && UnicodeText::isWhitespace(line.back())) line.remove_suffix(1);
  std::optional<std::int32_t> pid = parseInt32(line);
  return pid && isProcessRunning(*pid);
}

// On a name clash the current folder's entry wins and the legacy one stays where it is.
void mergeLegacyDirectory(const std::filesystem::path& legacy, const std::filesystem::path& current,
                          FileManager& fileManager) {
  std::optional<std::vector<std::string>> names = fileManager.contentsOfDirectory(legacy);
  if (!names) return;
  for (const std::string& name : *names) {
    if (fileManager.fileExists(current / name)) continue;
    fileManager.moveItem(legacy / name, current / name);
  }
  // Listed afresh because clashes and failed moves leave entries behind; removing the folder then
  // would lose their data.
  std::optional<std::vector<std::string>> left = fileManager.contentsOfDirectory(legacy);
  if (!left || !left->empty()) return;
  fileManager.removeItem(legacy);
}

}  // namespace

std::filesystem::path resolveRootURL(const std::filesystem::path& base, FileManager& fileManager,
                                     const ProcessTest& isProcessRunning) {
  std::filesystem::path current = base / directoryName;
  std::filesystem::path legacy = base / legacyDirectoryName;
  if (!fileManager.fileExists(legacy)) return current;
  // Must come before any move, since a running server still works in these files.
  if (hasActivePostgresProcess(legacy, fileManager, isProcessRunning)) return legacy;
  if (fileManager.fileExists(current)) {
    mergeLegacyDirectory(legacy, current, fileManager);
    return current;
  }
  if (fileManager.moveItem(legacy, current)) return current;
  // The rename can fail because the other program, which follows the same rule, has just done it;
  // the current path then exists and is the right answer.
  return fileManager.fileExists(current) ? current : legacy;
}

std::filesystem::path resolveRootURL(const std::filesystem::path& base, FileManager& fileManager) {
  return resolveRootURL(base, fileManager, defaultIsProcessRunning);
}

const std::filesystem::path& rootURL() {
  // A function-local static is initialised exactly once even when threads race; an
  // exception leaves it uninitialised, so the next call tries again.
  static const std::filesystem::path root = resolveRootURL(Files::XdgFolders::data_home(), FileManager::standard());
  return root;
}

bool defaultIsProcessRunning(std::int32_t pid) {
  // To kill(), zero and negative numbers mean process groups rather than one process, so they are
  // refused first.
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace Orvel::Bridge::AppDataDirectory
