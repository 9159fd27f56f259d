/*
 * Checks the reads and writes of the users table and the SQL behind an account's feed view. A
 * typical test inserts the sample from account, calls one function of Users, then reads the whole
 * row back through stored and compares the fields that should have changed. Some tests write to
 * the table with plain SQL to set up states such as nulls or broken JSON. The feed view is checked
 * twice, first as exact text and then by creating it in the database and reading its rows.
 */
#include "server/content/users/users.hpp"

#include "lib/json/error.hpp"
#include "server/base/config/config.hpp"
#include "server/base/pg/error.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/feed_view.hpp"
#include "server/content/users/user_fields.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

using namespace DatabaseTests;
namespace Users = Pavona::Database::Users;
using Pavona::User;
using Pavona::Users::Preferences;

namespace {

class UsersTable : public DatabaseTest {
 protected:
  void SetUp() override {
    Pavona::Config config;
    // A row whose preferences are '{}' is expected to read back with these two values.
    config.default_user_preferences.locale = "de";
    config.default_user_preferences.max_results = 11;
    Pavona::set_config(std::move(config));
  }

  static Preferences preferences(std::string_view json) { return Preferences::from_json(json); }

  // Accounts made here differ only in their e-mail. The token is the same for all of them, so a
  // lookup by token is clear only while one such account is stored.
  static User account(std::string email) {
    User user;
    // A fixed time in the past, so a statement that renews it leaves a value that compares
    // greater.
    user.updated = utc(2024, 3, 1, 12, 30);
    user.notifications = strings("n1");
    user.subscriptions = strings("UCa", "UCb");
    user.email = std::move(email);
    user.preferences = preferences(R"({"locale":"fr","default_playlist":"IVPLx","speed":1.25})");
    user.password = "$2a$10$abcdefghijklmnopqrstuuABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    user.token = std::string(44, 't');
    user.watched = strings("w1", "w2");
    user.feed_needs_update = true;
    return user;
  }

  // The account as stored now.
  static Task<User> stored(Pg::Pool& pool, std::string email) {
    // Throws Pg::Error when there is no such row, so a lost account fails the test instead of
    // reading as an empty one.
    User user = co_await Users::select_existing(pool, email);
    co_return user;
  }
};

TEST_F(UsersTable, AnAccountReadsBackFieldForField) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const User saved = account("someone@example.com");
    co_await Users::insert(pool, saved);
    std::optional<User> read = co_await Users::select(pool, "someone@example.com");
    // Compares the whole User, so a column that is written or read wrongly shows up here whichever
    // member it belongs to.
    EXPECT_EQ(read, saved);
    std::optional<User> by_token = co_await Users::select_by_token(pool, saved.token);
    EXPECT_EQ(by_token, saved);
    std::optional<User> missing = co_await Users::select(pool, "nobody@example.com");
    EXPECT_EQ(missing, std::nullopt);
    std::optional<User> no_token = co_await Users::select_by_token(pool, "other");
    EXPECT_EQ(no_token, std::nullopt);
    // The session row ties the id to an e-mail, and select_by_session reaches the account through
    // it. An id without a row gives nullopt.
    co_await Pavona::Database::SessionIDs::insert(pool, "sid-someone", saved.email);
    std::optional<User> by_session = co_await Users::select_by_session(pool, "sid-someone");
    EXPECT_EQ(by_session, saved);
    std::optional<User> no_session = co_await Users::select_by_session(pool, "sid-other");
    EXPECT_EQ(no_session, std::nullopt);
  });
}

TEST_F(UsersTable, AnUnknownEmailIsNoResultsForTheStrictReads) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    std::string account_error;
    std::string notifications_error;
    try {
      // The strict reads throw where select returns nullopt. If nothing were thrown, the error
      // text would stay empty and the check at the end would fail.
      co_await Users::select_existing(pool, "nobody@example.com");
    } catch (const Pg::Error& e) {
      account_error = e.what();
    }
    try {
      co_await Users::select_notifications(pool, "nobody@example.com");
    } catch (const Pg::Error& e) {
      notifications_error = e.what();
    }
    // A session whose account is gone.
    std::string session_error;
    // The insert succeeds although no account has this e-mail. Reading it is an error, unlike an
    // unknown session id, which simply finds nothing.
    co_await Pavona::Database::SessionIDs::insert(pool, "sid-nobody", "nobody@example.com");
    try {
      co_await Users::select_by_session(pool, "sid-nobody");
    } catch (const Pg::Error& e) {
      session_error = e.what();
    }
    EXPECT_EQ(account_error, "no results");
    EXPECT_EQ(notifications_error, "no results");
    EXPECT_EQ(session_error, "no results");
  });
}

TEST_F(UsersTable, StoredDefaultsAndNullsReadAsConfiguredAndAbsent) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    User saved = account("a@example.com");
    co_await Users::insert(pool, saved);
    // Goes around the Users functions to store an empty object and two nulls.
    co_await pool.exec(
        "UPDATE users SET preferences = '{}', password = NULL, feed_needs_update = NULL WHERE email = $1", saved.email);
    User read = co_await stored(pool, saved.email);
    // '{}' names no preference, so all of them come from the configuration.
    EXPECT_EQ(read.preferences, Preferences::defaults());
    EXPECT_EQ(read.preferences.locale, "de");
    EXPECT_EQ(read.preferences.max_results, 11);
    EXPECT_EQ(read.password, std::nullopt);
    // NULL stays distinct from false: the member is optional and reads as absent.
    EXPECT_EQ(read.feed_needs_update, std::nullopt);
  });
}

TEST_F(UsersTable, ARowWithBrokenPreferencesCannotBeRead) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Users::insert(pool, account("b@example.com"));
    // The database accepts this text, so the column does not check for JSON. The error comes only
    // when a row is turned into a User.
    co_await pool.exec("UPDATE users SET preferences = '{not json' WHERE email = 'b@example.com'");
    bool failed = false;
    try {
      co_await Users::select(pool, "b@example.com");
    } catch (const Json::ParseError&) {
      failed = true;
    }
    EXPECT_TRUE(failed);
  });
}

TEST_F(UsersTable, AProjectionWithoutARequiredColumnFails) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Users::insert(pool, account("c@example.com"));
    // Lacks columns that User requires. The second query has them all plus one more and is refused
    // too, so a table column unknown to User would break reads that select everything.
    Pg::Result result = co_await pool.query("SELECT email, token FROM users");
    EXPECT_THROW(Pavona::Database::read_rows<User>(result), Pg::ColumnError);
    Pg::Result extra = co_await pool.query("SELECT *, 1 AS surplus FROM users");
    EXPECT_THROW(Pavona::Database::read_rows<User>(extra), Pg::ColumnError);
  });
}

TEST_F(UsersTable, AnEmailDifferingOnlyInCaseIsRefused) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Users::insert(pool, account("Same@example.com"));
    bool refused = false;
    try {
      // Both the local part and the domain differ in case from the stored e-mail, and the refusal
      // arrives as a Pg::Error from the insert.
      co_await Users::insert(pool, account("same@EXAMPLE.com"));
    } catch (const Pg::Error&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
  });
}

TEST_F(UsersTable, WatchHistoryKeepsEachVideoOnceMostRecentLast) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string email = "d@example.com";
    co_await Users::insert(pool, account(email));
    // The sample starts with w1, w2. Marking w1 again moves it to the end instead of adding a
    // second copy, giving w2, w1; then w3 is appended.
    co_await Users::mark_watched(pool, "w1", email);
    co_await Users::mark_watched(pool, "w3", email);
    User user = co_await stored(pool, email);
    EXPECT_EQ(user.watched, strings("w2", "w1", "w3"));
    // Takes out one entry and keeps the order of the rest.
    co_await Users::mark_unwatched(pool, "w1", email);
    user = co_await stored(pool, email);
    EXPECT_EQ(user.watched, strings("w2", "w3"));
    // Replaces the list as a whole; w2 and w3 are not merged in.
    co_await Users::update_watch_history(pool, strings("a", "b"), email);
    user = co_await stored(pool, email);
    EXPECT_EQ(user.watched, strings("a", "b"));
    co_await Users::clear_watch_history(pool, email);
    user = co_await stored(pool, email);
    EXPECT_TRUE(user.watched.empty());
  });
}

TEST_F(UsersTable, SubscriptionChangesMarkTheFeedForARefresh) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string email = "e@example.com";
    co_await Users::insert(pool, account(email));
    // Puts the flag back to false before each change. The sample starts with true and every change
    // sets it, so without this a function that forgot the flag would go unnoticed.
    const auto settle = [&]() -> Task<void> {
      co_await pool.exec("UPDATE users SET feed_needs_update = false WHERE email = $1", email);
    };
    co_await settle();
    co_await Users::subscribe_channel(pool, "UCc", email);
    User user = co_await stored(pool, email);
    EXPECT_EQ(user.subscriptions, strings("UCa", "UCb", "UCc"));
    EXPECT_EQ(user.feed_needs_update, true);
    co_await settle();
    co_await Users::unsubscribe_channel(pool, "UCa", email);
    user = co_await stored(pool, email);
    EXPECT_EQ(user.subscriptions, strings("UCb", "UCc"));
    EXPECT_EQ(user.feed_needs_update, true);
    co_await settle();
    co_await Users::update_subscriptions(pool, strings("UCz"), email);
    user = co_await stored(pool, email);
    EXPECT_EQ(user.subscriptions, strings("UCz"));
    EXPECT_EQ(user.feed_needs_update, true);
  });
}

// The one statement tests and appends: PostgreSQL reads its condition again on the row a
// concurrent subscription changed, so two at once append the channel once as well.
TEST_F(UsersTable, SubscribingToAChannelAlreadyThereChangesNothing) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string email = "twice@example.com";
    co_await Users::insert(pool, account(email));
    // The flag has to be false first, or an unwanted refresh could not be seen.
    co_await pool.exec("UPDATE users SET feed_needs_update = false WHERE email = $1", email);
    // UCa is already in the list, so both the list and the flag must stay as they are.
    co_await Users::subscribe_channel(pool, "UCa", email);
    User user = co_await stored(pool, email);
    EXPECT_EQ(user.subscriptions, strings("UCa", "UCb"));
    EXPECT_EQ(user.feed_needs_update, false);
    // The first call appends UCc and sets the flag; the second finds it there and adds no other
    // copy.
    co_await Users::subscribe_channel(pool, "UCc", email);
    co_await Users::subscribe_channel(pool, "UCc", email);
    user = co_await stored(pool, email);
    EXPECT_EQ(user.subscriptions, strings("UCa", "UCb", "UCc"));
    EXPECT_EQ(user.feed_needs_update, true);
  });
}

TEST_F(UsersTable, RemovingShownNotificationsKeepsTheOthers) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string email = "shown@example.com";
    User saved = account(email);
    // n2 is stored twice, to see that removal takes every copy.
    saved.notifications = strings("n1", "n2", "n3", "n2");
    co_await Users::insert(pool, saved);
    // n4 arrived after the page read the list.
    co_await pool.exec("UPDATE users SET notifications = array_append(notifications, 'n4') WHERE email = $1", email);
    // Works on the list as stored now, not on a copy read earlier, so n4 survives. Both n2 entries
    // go and the unknown n9 is ignored: n1, n2, n3, n2, n4 becomes n1, n3, n4.
    co_await Users::remove_notifications(pool, strings("n2", "n9"), email);
    User user = co_await stored(pool, email);
    EXPECT_EQ(user.notifications, strings("n1", "n3", "n4"));
    EXPECT_GT(user.updated, saved.updated);
    // Removing the last entries leaves a list that reads as empty, not a row that fails to load.
    co_await Users::remove_notifications(pool, strings("n1", "n3", "n4"), email);
    user = co_await stored(pool, email);
    EXPECT_TRUE(user.notifications.empty());
  });
}

TEST_F(UsersTable, ClearingNotificationsRenewsTheAccountsTime) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string email = "f@example.com";
    User saved = account(email);
    saved.notifications = strings("n1", "n2", "n3");
    co_await Users::insert(pool, saved);
    co_await Users::remove_notification(pool, "n2", email);
    // Reads just the notifications, without loading the rest of the account.
    std::vector<std::string> notifications = co_await Users::select_notifications(pool, email);
    EXPECT_EQ(notifications, strings("n1", "n3"));
    co_await Users::clear_notifications(pool, email);
    User user = co_await stored(pool, email);
    EXPECT_TRUE(user.notifications.empty());
    EXPECT_GT(user.updated, saved.updated);
  });
}

TEST_F(UsersTable, PreferencesAndPasswordAreReplaced) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string email = "g@example.com";
    co_await Users::insert(pool, account(email));
    // Names neither locale nor speed, which the sample sets. The comparison below shows that the
    // update replaces the old preferences and does not merge them.
    const Preferences changed = preferences(R"({"dark_mode":true,"default_playlist":"IVPLx"})");
    co_await Users::update_preferences(pool, changed, email);
    co_await Users::update_password(pool, "$2a$10$other", email);
    User user = co_await stored(pool, email);
    EXPECT_EQ(user.preferences, changed);
    EXPECT_EQ(user.password, "$2a$10$other");
    // Reads the raw column, since two different texts could parse to equal preferences. The stored
    // text must be exactly what to_json writes.
    Pg::Result text = co_await pool.query("SELECT preferences FROM users WHERE email = $1", email);
    EXPECT_EQ(text.scalar<std::string>(), changed.to_json());
  });
}

TEST_F(UsersTable, DeletingRemovesOnlyThatAccount) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Users::insert(pool, account("h@example.com"));
    co_await Users::insert(pool, account("i@example.com"));
    // The trailing underscore is needed because delete is a C++ keyword.
    co_await Users::delete_(pool, "h@example.com");
    std::optional<User> gone = co_await Users::select(pool, "h@example.com");
    std::optional<User> kept = co_await Users::select(pool, "i@example.com");
    EXPECT_EQ(gone, std::nullopt);
    EXPECT_NE(kept, std::nullopt);
  });
}

TEST(FeedView, IsNamedByTheDigestOfTheEmail) {
  // The name is "subscriptions_" and the SHA-256 of the e-mail in hex, so it holds only letters,
  // digits and an underscore whatever the e-mail contains. An empty e-mail still gives a full
  // name.
  EXPECT_EQ(Pavona::feed_view_name(""),
            "subscriptions_e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Pavona::feed_view_name("abc"),
            "subscriptions_ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FeedView, TheOlderNameKeepsEightDigits) {
  // The same digest as above, cut to its first eight hex digits.
  EXPECT_EQ(Pavona::legacy_feed_view_name("abc"), "subscriptions_ba7816bf");
}

TEST(FeedView, QueryNamesTheAccountByDigestOnly) {
  // The raw literal keeps the quote and the backslash as they are. Neither may appear in the
  // query, which carries only the digest.
  const std::string query = Pavona::feed_view_query(R"(o'b\'x@example.com)");
  // A video is included if its ucid is among the subscriptions of the account whose hashed e-mail
  // matches. The server hashes u.email itself, so its result must equal the digest computed in
  // C++. convert_to takes the UTF-8 bytes as they are, whereas a cast to bytea would read
  // backslashes as escapes.
  EXPECT_EQ(query,
            "SELECT cv.* FROM channel_videos cv WHERE EXISTS (SELECT subscriptions FROM users u WHERE "
            "cv.ucid = ANY (u.subscriptions) AND encode(sha256(convert_to(u.email, 'UTF8')), 'hex') = "
            "'e8f8b5fbe9b924d67f91f82feed8e8a8c730d25ab7991b30aa1aa37a6a237f9e') ORDER BY published DESC");
}

// E-mails whose text would break a statement it were written into, or whose bytes differ from
// their characters.
class FeedViewOfEmail : public UsersTable, public ::testing::WithParamInterface<const char*> {};

TEST_P(FeedViewOfEmail, HoldsTheVideosOfThatAccountsSubscriptionsOnly) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const std::string email = GetParam();
    User user = account(email);
    // Each account follows one channel and each channel has one video, so a view that ignored the
    // account would hold two rows instead of one.
    user.subscriptions = strings("UCsub");
    co_await Users::insert(pool, user);
    User other = account("other@example.com");
    other.subscriptions = strings("UCother");
    co_await Users::insert(pool, other);
    co_await pool.exec(
        "INSERT INTO channel_videos (id, title, published, updated, ucid, author) VALUES "
        "('v1', 't', now(), now(), 'UCsub', 'a'), ('v2', 't', now(), now(), 'UCother', 'a')");
    // PostgreSQL takes no bound parameters in a view definition, so name and query are joined in
    // as text. The name has 14 + 64 = 78 characters, and PostgreSQL by default cuts identifiers to
    // 63 bytes. It does so alike here and in the SELECT below, so both reach the same view.
    co_await pool.execute_script("CREATE MATERIALIZED VIEW " + Pavona::feed_view_name(email) + " AS " +
                                 Pavona::feed_view_query(email));
    Pg::Result rows = co_await pool.query("SELECT id FROM " + Pavona::feed_view_name(email));
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.scalar<std::string>(), "v1");
    // Had part of the e-mail run as a statement, such as the DROP TABLE in the first case, the
    // table or this row would be gone.
    std::optional<User> still = co_await Users::select(pool, email);
    EXPECT_NE(still, std::nullopt);
  });
}

INSTANTIATE_TEST_SUITE_P(Emails, FeedViewOfEmail,
                         ::testing::Values(R"(x\'); DROP TABLE users; --'@example.com)",
                                           R"(back\\slash\x41@example.com)", "jos\u00e9@exampl\u00e9.com",
                                           "Mixed.Case@Example.com"));

}  // namespace
