/*
 * Runs a logical clock of account changes: a report raises one counter and stamps the new value on
 * the slot its e-mail hashes to, or on a single mark that stands for all accounts. A reader takes
 * the counter first and later has both stamps compared with it.
 */
#include "server/content/database/account_changes.hpp"

#include <array>
#include <cctype>
#include <cstddef>

namespace Pavona::Database::AccountChanges {

namespace {

constexpr std::size_t kSlots = 4096;

struct Counts {
  std::uint64_t changes = 0;
  std::uint64_t all_changed_at = 0;
  std::array<std::uint64_t, kSlots> changed_at{};
};

Counts& counts() {
  static Counts kept;
  return kept;
}

// Letter case folded: an e-mail names the same account in any case.
std::size_t slot_of(std::string_view email) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : email) {
    hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash % kSlots);
}

}  // namespace

std::uint64_t now() { return counts().changes; }

bool unchanged_since(std::string_view email, std::uint64_t noted) {
  const Counts& kept = counts();
  // Equal still counts as unchanged: noted at 5, a stamp of 5 passes, and the next change stamps
  // 6.
  return kept.all_changed_at <= noted && kept.changed_at[slot_of(email)] <= noted;
}

void changed(std::string_view email) {
  Counts& kept = counts();
  kept.changed_at[slot_of(email)] = ++kept.changes;
}

void all_changed() {
  Counts& kept = counts();
  kept.all_changed_at = ++kept.changes;
}

}  // namespace Pavona::Database::AccountChanges
