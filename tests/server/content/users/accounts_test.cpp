/*
 * Runs account registration, deletion and password matching, the first two against a real
 * PostgreSQL schema. Registering must create three things together: the users row, the session and
 * the account's materialized feed view. Deleting must remove them all again and touch nobody else.
 * Each database test opens its own pool through schema_pool inside a coroutine, calls the account
 * functions, then looks at the tables and at pg_matviews to see what is left.
 */
#include "server/content/users/accounts.hpp"

#include "server/base/config/config.hpp"
#include "server/base/pg/error.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/password.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

using namespace DatabaseTests;
namespace SessionIDs = Pavona::Database::SessionIDs;
using Pavona::User;

namespace {

class Accounts : public DatabaseTest {
 protected:
  // The configuration is process-wide, so each test starts from the defaults and not from what an
  // earlier test set.
  void SetUp() override { Pavona::set_config(Pavona::Config{}); }

  // Fills in only the id, a 44-character token and the feed flag; the other fields keep their
  // defaults. Every account gets the same token, so tests tell accounts apart by email.
  static User account(std::string email) {
    User user;
    user.email = std::move(email);
    user.token = std::string(44, 't');
    user.feed_needs_update = true;
    return user;
  }

  // The name is compared as plain text with the catalog. The same name is also pasted unquoted
  // into SQL below, so feed_view_name has to return the spelling PostgreSQL stores.
  static Task<bool> view_exists(Pg::Pool& pool, std::string name) {
    const Pg::Result found = co_await pool.query("SELECT 1 FROM pg_matviews WHERE matviewname = $1", name);
    co_return !found.empty();
  }

  // Runs the text as it is given, so callers pass complete statements. PostgreSQL's count(*) is a
  // bigint, hence the 64-bit read of column 0.
  static Task<std::int64_t> count(Pg::Pool& pool, std::string sql) {
    const Pg::Result result = co_await pool.query(sql);
    co_return result.one().get<std::int64_t>(0);
  }
};

TEST_F(Accounts, ARegistrationStoresTheAccountItsSessionAndItsFeedView) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Pavona::Users::register_account(pool, account("ann@example.com"), "sid-ann");
    std::optional<std::string> owner = co_await SessionIDs::select_email(pool, "sid-ann");
    EXPECT_EQ(owner, "ann@example.com");
    const bool made = co_await view_exists(pool, Pavona::feed_view_name("ann@example.com"));
    EXPECT_TRUE(made);
    // The view reads the account's subscriptions.
    co_await pool.exec(
        "INSERT INTO channel_videos (id, title, published, updated, ucid, author, length_seconds, "
        "live_now, premiere_timestamp, views) VALUES ('v1', 't', now(), now(), 'UCx', 'a', 1, false, "
        "NULL, 1)");
    // The subscription names the same channel, UCx, as the video inserted above; that match is
    // what brings the video into the view.
    co_await Pavona::Database::Users::subscribe_channel(pool, "UCx", "ann@example.com");
    // A materialized view keeps the rows of its last refresh. Without this step the count would
    // still reflect the state at registration, before the video existed.
    co_await pool.execute_script("REFRESH MATERIALIZED VIEW " + Pavona::feed_view_name("ann@example.com"));
    const std::int64_t rows = co_await count(pool, "SELECT count(*) FROM " + Pavona::feed_view_name("ann@example.com"));
    EXPECT_EQ(rows, 1);
  });
}

// The same id in other letters: the users row is refused, and neither the session nor a view
// is left behind.
TEST_F(Accounts, ARefusedRegistrationLeavesNothing) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Pavona::Users::register_account(pool, account("ann@example.com"), "sid-first");
    // The flag carries the outcome out of the handler, since C++ does not allow co_await inside a
    // catch block and the checks that follow need the database.
    bool refused = false;
    try {
      co_await Pavona::Users::register_account(pool, account("ANN@example.com"), "sid-second");
    } catch (const Pg::Error&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    std::optional<std::string> owner = co_await SessionIDs::select_email(pool, "sid-second");
    EXPECT_EQ(owner, std::nullopt);
    // The first account's view still exists at this point, so the check also relies on the two
    // spellings giving different view names.
    const bool view = co_await view_exists(pool, Pavona::feed_view_name("ANN@example.com"));
    EXPECT_FALSE(view);
    const std::int64_t accounts = co_await count(pool, "SELECT count(*) FROM users");
    EXPECT_EQ(accounts, 1);
  });
}

TEST_F(Accounts, ADeletionRemovesTheAccountEverySessionAndEitherViewButNoOtherAccount) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Pavona::Users::register_account(pool, account("ann@example.com"), "sid-ann");
    // Gives the account a second session under another kind of id, so that deletion must go by
    // email and not by the one id known from registration.
    co_await SessionIDs::insert(pool, "v1:token-ann", "ann@example.com");
    // Registration makes only the current view, so the one with the legacy name is created by
    // hand. Its content doesn't matter, only that deletion drops it.
    co_await pool.execute_script("CREATE MATERIALIZED VIEW " + Pavona::legacy_feed_view_name("ann@example.com") +
                                 " AS SELECT 1");
    // Bob is the control: his session and view must survive Ann's deletion.
    co_await Pavona::Users::register_account(pool, account("bob@example.com"), "sid-bob");

    co_await Pavona::Users::delete_account(pool, "ann@example.com");
    std::optional<User> gone = co_await Pavona::Database::Users::select(pool, "ann@example.com");
    EXPECT_EQ(gone, std::nullopt);
    std::vector<SessionIDs::Session> sessions = co_await SessionIDs::select_all(pool, "ann@example.com");
    EXPECT_TRUE(sessions.empty());
    const bool view = co_await view_exists(pool, Pavona::feed_view_name("ann@example.com"));
    const bool legacy = co_await view_exists(pool, Pavona::legacy_feed_view_name("ann@example.com"));
    EXPECT_FALSE(view);
    EXPECT_FALSE(legacy);
    std::optional<std::string> bob = co_await SessionIDs::select_email(pool, "sid-bob");
    EXPECT_EQ(bob, "bob@example.com");
    const bool bob_view = co_await view_exists(pool, Pavona::feed_view_name("bob@example.com"));
    EXPECT_TRUE(bob_view);
  });
}

// An account whose view was never made can still be deleted, and its id registered again.
TEST_F(Accounts, AnAccountWithoutItsViewIsDeletedAndItsIdFreed) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // Inserting the row directly skips register_account, so there is neither a session nor a view.
    // Deletion must then treat the missing view as nothing to do, and the later registration
    // succeeds only if the row is really gone.
    co_await Pavona::Database::Users::insert(pool, account("cy@example.com"));
    co_await Pavona::Users::delete_account(pool, "cy@example.com");
    co_await Pavona::Users::register_account(pool, account("cy@example.com"), "sid-cy");
    std::optional<std::string> owner = co_await SessionIDs::select_email(pool, "sid-cy");
    EXPECT_EQ(owner, "cy@example.com");
  });
}

TEST_F(Accounts, OnlyTheFirst55BytesOfAPasswordCount) {
  TestSupport::run([&]() -> Task<void> {
    const std::string hash = Pavona::Users::hash_password(std::string(55, 'p'));
    const std::optional<std::string> stored = hash;
    // The 60 bytes given here are cut to the 55 that were hashed, so they match. One byte fewer,
    // 54, changes the counted part and fails.
    const bool longer = co_await Pavona::Users::account_password_matches(std::string(55, 'p') + "extra", stored);
    const bool shorter = co_await Pavona::Users::account_password_matches(std::string(54, 'p'), stored);
    // An account with no stored hash, or with an empty one, matches no password. The empty
    // password is the telling case, as a plain comparison with the empty hash would succeed.
    const std::optional<std::string> none;
    const bool without = co_await Pavona::Users::account_password_matches("", none);
    const std::optional<std::string> empty = std::string();
    const bool empty_hash = co_await Pavona::Users::account_password_matches("", empty);
    EXPECT_TRUE(longer);
    EXPECT_FALSE(shorter);
    EXPECT_FALSE(without);
    EXPECT_FALSE(empty_hash);
  });
}

}  // namespace
