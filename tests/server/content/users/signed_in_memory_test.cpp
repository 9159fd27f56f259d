/*
 * Checks how long SignedInMemory keeps the account read for a session and the feed read for an
 * email. The order matters: a caller notes AccountChanges::now(), reads the account, then hands
 * over what it read together with that number, so a change made in between can be noticed. The
 * KeptAccount cases do this against a database and run one write each, after which both entries
 * must be gone. The last test needs no database: it reports changes itself and passes in the
 * times, so it never has to wait.
 */
#include "server/content/users/signed_in_memory.hpp"

#include "server/base/config/config.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/accounts.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace DatabaseTests;
namespace AccountChanges = Pavona::Database::AccountChanges;
namespace SessionIDs = Pavona::Database::SessionIDs;
namespace Users = Pavona::Database::Users;
using Pavona::Users::SignedInMemory;

namespace {

constexpr std::string_view kEmail = "reader@example.com";
constexpr std::string_view kSid = "session-of-the-reader";
// The session that "end_other_sessions" spares. That write must end kSid, the one the memory
// holds, so the account needs a second session to stay signed in with.
constexpr std::string_view kOtherSid = "other-session-of-the-reader";

// Long enough that only a change ends what is kept while a case runs.
constexpr Pavona::Core::Duration kLongAge = std::chrono::hours(1);

// One write and the name of its test case. GoogleTest takes only letters, digits and underscores
// in such a name, and each must be unique within the suite.
struct WritePath {
  std::string name;
  std::function<Task<void>(Pg::Pool&)> write;
};

// Lets GoogleTest print a failing case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const WritePath& path) { return out << path.name; }

// Stores an account that gives the writes something to change: a channel to unsubscribe from, a
// notification to remove and a watched video to unmark. The ids here and in write_paths must
// agree, or a write such as "unsubscribe" would find nothing to take away.
Task<void> add_account(Pg::Pool& pool) {
  Pavona::User user;
  user.email = std::string(kEmail);
  user.token = "feed-token";
  user.subscriptions = {"UCfirstchannel0000000000"};
  user.notifications = {"video000001"};
  user.watched = {"video000002"};
  user.updated = std::chrono::system_clock::now();
  co_await Pavona::Users::register_account(pool, user, std::string(kSid));
  co_await SessionIDs::insert(pool, kOtherSid, kEmail);
}

// Every statement that writes an account, its sessions or its feed, each the way the server
// makes it.
std::vector<WritePath> write_paths() {
  // The lambdas run long after this function has returned, so they capture these values by copy.
  // The two import cases are coroutines of their own, which read their captures from the stored
  // lambda; GoogleTest keeps the parameter, and with it the lambda, until the test is over.
  const std::string email(kEmail);
  const std::vector<std::string> ids = {"video000001"};
  const std::vector<std::string> channels = {"UCimported00000000000000"};
  return {
      {"subscribe", [=](Pg::Pool& db) { return Users::subscribe_channel(db, "UCsecondchannel000000000", email); }},
      {"unsubscribe", [=](Pg::Pool& db) { return Users::unsubscribe_channel(db, "UCfirstchannel0000000000", email); }},
      {"replace_subscriptions", [=](Pg::Pool& db) { return Users::update_subscriptions(db, ids, email); }},
      {"import_subscriptions",
       [=](Pg::Pool& db) -> Task<void> { co_await Users::append_subscriptions(db, channels, email); }},
      {"preferences", [=](Pg::Pool& db) { return Users::update_preferences(db, {}, email); }},
      {"password", [=](Pg::Pool& db) { return Users::update_password(db, "$2a$10$x", email); }},
      {"remove_notification", [=](Pg::Pool& db) { return Users::remove_notification(db, "video000001", email); }},
      {"remove_notifications", [=](Pg::Pool& db) { return Users::remove_notifications(db, ids, email); }},
      {"clear_notifications", [=](Pg::Pool& db) { return Users::clear_notifications(db, email); }},
      {"mark_watched", [=](Pg::Pool& db) { return Users::mark_watched(db, "video000003", email); }},
      {"mark_unwatched", [=](Pg::Pool& db) { return Users::mark_unwatched(db, "video000002", email); }},
      {"clear_history", [=](Pg::Pool& db) { return Users::clear_watch_history(db, email); }},
      {"replace_history", [=](Pg::Pool& db) { return Users::update_watch_history(db, ids, email); }},
      {"import_history", [=](Pg::Pool& db) -> Task<void> { co_await Users::append_watch_history(db, ids, email); }},
      {"delete_row", [=](Pg::Pool& db) { return Users::delete_(db, email); }},
      {"delete_account", [=](Pg::Pool& db) { return Pavona::Users::delete_account(db, email); }},
      {"sign_out", [=](Pg::Pool& db) { return SessionIDs::delete_(db, kSid); }},
      {"sign_out_own", [=](Pg::Pool& db) { return SessionIDs::delete_(db, kSid, email); }},
      {"end_listed_session",
       [=](Pg::Pool& db) { return SessionIDs::delete_digest(db, SessionIDs::digest(kSid), email); }},
      {"end_all_sessions", [=](Pg::Pool& db) { return SessionIDs::delete_by_email(db, email); }},
      {"end_other_sessions", [=](Pg::Pool& db) { return SessionIDs::delete_others(db, email, kOtherSid); }},
      {"new_session", [=](Pg::Pool& db) { return SessionIDs::insert(db, "third-session", email); }},
  };
}

// DatabaseTest is already a fixture, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second testing::Test base.
class KeptAccount : public DatabaseTest, public ::testing::WithParamInterface<WritePath> {
 protected:
  // Preferences are stored against the configuration's defaults.
  void SetUp() override { Pavona::set_config(Pavona::Config{}); }
};

// What the request filter and the feed page keep for the session ends with each write, so that
// the next request reads the account afresh; a read changes nothing.
TEST_P(KeptAccount, EndsWithEveryWriteOfTheAccount) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await add_account(pool);
    SignedInMemory memory(kLongAge);
    const auto now = Pavona::Core::Clock::now();
    // Noted before the read. If it were taken afterwards, a change made during the read would
    // already be counted in it, and the stale account would be kept as current.
    const std::uint64_t noted = AccountChanges::now();
    std::optional<Pavona::User> read = co_await Users::select_by_session(pool, kSid);
    EXPECT_TRUE(read.has_value());
    if (!read) co_return;
    memory.keep_session(kSid, {std::make_shared<const Pavona::User>(*read), noted}, now);
    // An empty feed will do, as only its presence is checked. The lookups below must repeat the
    // same email, 40 and 1 to find it.
    memory.keep_feed(kEmail, 40, 1, std::make_shared<const Pavona::SubscriptionFeed>(), noted, now);

    // The two checks after this read also prove that both entries were really kept; without them,
    // the null results after the write would show nothing.
    co_await Users::select_existing(pool, kEmail);
    EXPECT_NE(memory.session(kSid, now).user, nullptr);
    EXPECT_NE(memory.feed(kEmail, 40, 1, now), nullptr);

    // The write is given the pool but not the memory, and the lookups after it use the same `now`
    // as before, so age cannot be what ends the entries.
    co_await GetParam().write(pool);
    EXPECT_EQ(memory.session(kSid, now).user, nullptr);
    EXPECT_EQ(memory.feed(kEmail, 40, 1, now), nullptr);
  });
}

INSTANTIATE_TEST_SUITE_P(Writes, KeptAccount, ::testing::ValuesIn(write_paths()),
                         [](const auto& info) { return info.param.name; });

class SignedInMemoryTest : public ::testing::Test {};

// A change while the account was being read leaves what was read unkept; one of another
// account leaves it kept; the age limit ends it whatever happens.
TEST_F(SignedInMemoryTest, HoldsWhatWasReadBeforeNoChangeAndWithinItsAge) {
  SignedInMemory memory(std::chrono::seconds(1));
  auto user = std::make_shared<Pavona::User>();
  user->email = "kept@example.com";
  const auto start = Pavona::Core::Clock::now();

  const std::uint64_t before_change = AccountChanges::now();
  AccountChanges::changed("kept@example.com");
  // The number was noted before the change to this account, so the entry is refused although no
  // time has passed.
  memory.keep_session("changed-while-read", {user, before_change}, start);
  EXPECT_EQ(memory.session("changed-while-read", start).user, nullptr);

  // The number is taken afresh, after the change above, so that earlier change no longer counts
  // against the entry.
  memory.keep_session("sid", {user, AccountChanges::now()}, start);
  AccountChanges::changed("someone-else@example.com");
  // The limit itself is already too old: at 999 ms the same user object comes back, at exactly one
  // second nothing does.
  EXPECT_EQ(memory.session("sid", start + std::chrono::milliseconds(999)).user, user);
  EXPECT_EQ(memory.session("sid", start + std::chrono::seconds(1)).user, nullptr);
  EXPECT_EQ(memory.session("unknown", start).user, nullptr);

  AccountChanges::all_changed();
  EXPECT_EQ(memory.session("sid", start).user, nullptr);
}

}  // namespace
