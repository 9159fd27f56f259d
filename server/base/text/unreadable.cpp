/*
 * Keeps a set of the kinds already reported, shared by all threads for the life of the process. A
 * kind that is new to the set gets one warning with a shortened, masked copy of the text; a known
 * kind returns early.
 */
#include "server/base/text/unreadable.hpp"

#include "server/base/core/log.hpp"

#include <mutex>
#include <set>
#include <string>

namespace Pavona {
namespace {

constexpr std::size_t kShownBytes = 120;

std::string shown(std::string_view text) {
  std::string out(text.substr(0, kShownBytes));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  if (text.size() > kShownBytes) out += "...";
  return out;
}

}  // namespace

void note_unreadable(std::string_view kind, std::string_view text) {
  static std::mutex guard;
  static std::set<std::string, std::less<>> logged;
  {
    // Lookup and insertion share one lock, so two threads bringing the same new kind cannot both
    // log it; the lock is gone before the log call.
    const std::lock_guard lock(guard);
    if (logged.contains(kind)) return;
    logged.emplace(kind);
  }
  Core::log(Core::LogLevel::Warn, [&] {
    return "Platform text: cannot read the " + std::string(kind) + " \"" + shown(text) +
           "\", left empty; further unreadable texts of this kind are not logged";
  });
}

}  // namespace Pavona
