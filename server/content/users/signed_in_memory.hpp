#pragma once
// What the pages of a signed-in visitor read on every request, kept between requests: the
// account of each session, and the pages of each account's subscription feed. A kept value
// holds while Database::AccountChanges reports no change of its account since it was read and
// for at most its age limit (kMaxAge unless given), the bound for writers in other processes of the same database.
// Bounded: past kMaxEntries of a kind, those kept are dropped. Loop thread only.
#include "server/base/core/task.hpp"
#include "server/content/users/subscription_feed.hpp"
#include "server/content/users/user.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Pavona::Users {

class SignedInMemory {
 public:
  static constexpr Core::Duration kMaxAge = std::chrono::seconds(1);
  static constexpr std::size_t kMaxEntries = 4096;

  explicit SignedInMemory(Core::Duration max_age = kMaxAge) : max_age_(max_age) {}

  struct Account {
    std::shared_ptr<const User> user;
    std::uint64_t noted = 0;  // the count of account changes before it was read
  };

  // The kept account of the session `sid`, or nothing (user null).
  Account session(std::string_view sid, Core::Deadline now) const;
  void keep_session(std::string_view sid, Account account, Core::Deadline now);

  // The form token made for the kept session `sid` in the second `second` (current_second()),
  // or null: a token is the same for every request of its session within its second.
  const std::string* form_token(std::string_view sid, std::int64_t second) const;
  // Kept while the session's account is.
  void keep_form_token(std::string_view sid, std::int64_t second, std::string token);

  // The kept page of the feed of the account of `email` (`max_results` from `page`, read with the
  // account as noted at `noted`), or null.
  std::shared_ptr<const SubscriptionFeed> feed(std::string_view email, std::int32_t max_results, std::int32_t page,
                                               Core::Deadline now) const;
  void keep_feed(std::string_view email, std::int32_t max_results, std::int32_t page,
                 std::shared_ptr<const SubscriptionFeed> feed, std::uint64_t noted, Core::Deadline now);

 private:
  template <class T>
  struct Kept {
    T value;
    std::string email;
    std::uint64_t noted = 0;
    Core::Deadline read_at;
  };
  struct KeptSession : Kept<std::shared_ptr<const User>> {
    std::int64_t token_second = 0;
    std::string form_token;
  };
  bool current(const std::string& email, std::uint64_t noted, Core::Deadline read_at, Core::Deadline now) const;
  static std::string feed_key(std::string_view email, std::int32_t max_results, std::int32_t page);

  // Looked up by a view of the key, without a copy of it.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  template <class T>
  using Map = std::unordered_map<std::string, T, KeyHash, std::equal_to<>>;

  Core::Duration max_age_;
  Map<KeptSession> sessions_;
  Map<Kept<std::shared_ptr<const SubscriptionFeed>>> feeds_;
};

}  // namespace Pavona::Users
