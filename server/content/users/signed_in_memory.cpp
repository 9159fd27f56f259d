/*
 * Keeps accounts by session id and feed pages by account, size and page, so that repeated requests
 * can skip reading them. Lookups pass through current(), which rejects an entry that is too old or
 * whose account has changed; a rejected entry stays in its map until it is replaced or the map is
 * cleared. Form tokens live inside the session entries and go with them.
 */
#include "server/content/users/signed_in_memory.hpp"

#include "server/content/database/account_changes.hpp"

#include <utility>

namespace Pavona::Users {

bool SignedInMemory::current(const std::string& email, std::uint64_t noted, Core::Deadline read_at,
                             Core::Deadline now) const {
  // With the limit at 1 s, a value read 0.4 s ago holds and one read exactly 1 s ago does not. A
  // `now` before the reading is rejected, as its negative age would pass the first test.
  return now - read_at < max_age_ && now >= read_at && Database::AccountChanges::unchanged_since(email, noted);
}

// The numbers come first and hold no space, so whatever the email contains, two different requests
// cannot form the same key.
std::string SignedInMemory::feed_key(std::string_view email, std::int32_t max_results, std::int32_t page) {
  std::string key = std::to_string(max_results);
  key += ' ';
  key += std::to_string(page);
  key += ' ';
  key += email;
  return key;
}

SignedInMemory::Account SignedInMemory::session(std::string_view sid, Core::Deadline now) const {
  const auto kept = sessions_.find(sid);
  if (kept == sessions_.end() || !current(kept->second.email, kept->second.noted, kept->second.read_at, now)) return {};
  return Account{kept->second.value, kept->second.noted};
}

void SignedInMemory::keep_session(std::string_view sid, Account account, Core::Deadline now) {
  if (!account.user) return;
  // The whole map is emptied at the limit, which needs no record of which entry is oldest.
  if (sessions_.size() >= kMaxEntries) sessions_.clear();
  KeptSession kept;
  // The email is copied before the next line moves the user away.
  kept.email = account.user->email;
  kept.value = std::move(account.user);
  kept.noted = account.noted;
  kept.read_at = now;
  // Replacing the entry also drops its form token.
  sessions_.insert_or_assign(std::string(sid), std::move(kept));
}

const std::string* SignedInMemory::form_token(std::string_view sid, std::int64_t second) const {
  const auto kept = sessions_.find(sid);
  // A new entry has second 0 and an empty token, so the empty test keeps second 0 from matching
  // it. The pointer returned is into the entry and must not be used after the entry is replaced or
  // the map cleared.
  if (kept == sessions_.end() || kept->second.token_second != second || kept->second.form_token.empty()) return nullptr;
  return &kept->second.form_token;
}

void SignedInMemory::keep_form_token(std::string_view sid, std::int64_t second, std::string token) {
  const auto kept = sessions_.find(sid);
  if (kept == sessions_.end()) return;
  kept->second.token_second = second;
  kept->second.form_token = std::move(token);
}

std::shared_ptr<const SubscriptionFeed> SignedInMemory::feed(std::string_view email, std::int32_t max_results,
                                                             std::int32_t page, Core::Deadline now) const {
  const auto kept = feeds_.find(feed_key(email, max_results, page));
  if (kept == feeds_.end() || !current(kept->second.email, kept->second.noted, kept->second.read_at, now))
    return nullptr;
  return kept->second.value;
}

void SignedInMemory::keep_feed(std::string_view email, std::int32_t max_results, std::int32_t page,
                               std::shared_ptr<const SubscriptionFeed> feed, std::uint64_t noted, Core::Deadline now) {
  if (!feed) return;
  if (feeds_.size() >= kMaxEntries) feeds_.clear();
  // `noted` is the caller's count from before the reading, so a change made during it already
  // makes the page stale.
  feeds_.insert_or_assign(feed_key(email, max_results, page), Kept<std::shared_ptr<const SubscriptionFeed>>{
                                                                  std::move(feed), std::string(email), noted, now});
}

}  // namespace Pavona::Users
