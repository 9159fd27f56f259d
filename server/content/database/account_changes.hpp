#pragma once
// What lets a value read for an account be kept in memory while nothing changed it: every
// statement that writes an account's row, its sessions or its feed view reports the change here
// once it ended (well or not), and a reader notes where the count of changes stood before it
// read. The kept value holds while unchanged_since says so. Accounts share their slots by a hash
// of the e-mail, so a change may also end values kept for another account, never the reverse.
// Only this process's writes are seen here: a value kept must also have an age limit for writers
// elsewhere. Loop thread only.
#include "server/base/core/task.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Pavona::Database::AccountChanges {

// The count of changes so far: note it before reading.
std::uint64_t now();
// Whether the account of `email` has seen no change since the count stood at `noted`.
bool unchanged_since(std::string_view email, std::uint64_t noted);

// A change of the account of `email`, or of accounts not named (every account's values end).
void changed(std::string_view email);
void all_changed();

// Reports its change when it leaves scope: around a statement, so that a reader who noted the
// count while the statement ran reads it as changed, however the statement ended.
class Change {
 public:
  // One account's change.
  explicit Change(std::string_view email) : email_(email), all_(false) {}
  // A change of accounts not named.
  Change() : all_(true) {}
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;
  ~Change() { all_ ? all_changed() : changed(email_); }

 private:
  std::string email_;
  bool all_;
};

// `write` awaited, its change of the account of `email` reported however it ended.
template <class T>
Core::Task<T> changing(std::string email, Core::Task<T> write) {
  const Change change(email);
  co_return co_await std::move(write);
}
// The same for a change of accounts not named.
template <class T>
Core::Task<T> changing_all(Core::Task<T> write) {
  const Change change;
  co_return co_await std::move(write);
}

}  // namespace Pavona::Database::AccountChanges
