/*
 * Exercises the session and nonce queries against a database, each test running as one coroutine
 * on its own pool. Rows are inserted first, then changed or deleted, and read back through the
 * same query modules, so a test covers both the write and the read.
 */
#include "server/database/session_ids.hpp"

#include "server/database/nonces.hpp"
#include "tests/server/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

using namespace DatabaseTests;
namespace SessionIDs = Pavona::Database::SessionIDs;
namespace Nonces = Pavona::Database::Nonces;

namespace {

class SessionTables : public DatabaseTest {};

// Keeps the order of the rows, so comparing the ids also checks the sorting of the query.
std::vector<std::string> ids_of(const std::vector<SessionIDs::Session>& sessions) {
  std::vector<std::string> ids;
  for (const SessionIDs::Session& session : sessions) ids.push_back(session.session);
  return ids;
}

TEST_F(SessionTables, SessionsAreFoundByIdAndListedNewestFirst) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await SessionIDs::insert(pool, "old", "a@example.com");
    // Moves the first session back by a day, so that newest first has a definite answer and does
    // not hang on two nearly equal insert times.
    co_await pool.exec("UPDATE session_ids SET issued = now() - interval '1 day' WHERE id = 'old'");
    co_await SessionIDs::insert(pool, "v1:new", "a@example.com");
    co_await SessionIDs::insert(pool, "other", "b@example.com");

    std::optional<std::string> owner = co_await SessionIDs::select_email(pool, "v1:new");
    EXPECT_EQ(owner, "a@example.com");
    std::optional<std::string> unknown = co_await SessionIDs::select_email(pool, "nope");
    EXPECT_EQ(unknown, std::nullopt);
    std::vector<SessionIDs::Session> all = co_await SessionIDs::select_all(pool, "a@example.com");
    EXPECT_EQ(ids_of(all), strings("v1:new", "old"));
    // The ASSERT macros use a plain return, which a coroutine may not contain, so this condition
    // keeps a wrong row count from indexing past the end.
    if (all.size() == 2) {
      EXPECT_GT(all[0].issued, all[1].issued);
    }
  });
}

TEST_F(SessionTables, EachDeleteRemovesOnlyItsSessions) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await SessionIDs::insert(pool, "a1", "a@example.com");
    co_await SessionIDs::insert(pool, "a2", "a@example.com");
    co_await SessionIDs::insert(pool, "a3", "a@example.com");
    co_await SessionIDs::insert(pool, "b1", "b@example.com");

    // Without an email the id alone decides; with one, as below, both must match or the row stays.
    co_await SessionIDs::delete_(pool, "a1");
    co_await SessionIDs::delete_(pool, "b1", "a@example.com");  // not a's: stays
    co_await SessionIDs::delete_(pool, "a2", "a@example.com");
    std::vector<SessionIDs::Session> a = co_await SessionIDs::select_all(pool, "a@example.com");
    std::vector<SessionIDs::Session> b = co_await SessionIDs::select_all(pool, "b@example.com");
    EXPECT_EQ(ids_of(a), strings("a3"));
    EXPECT_EQ(ids_of(b), strings("b1"));

    co_await SessionIDs::delete_by_email(pool, "a@example.com");
    a = co_await SessionIDs::select_all(pool, "a@example.com");
    b = co_await SessionIDs::select_all(pool, "b@example.com");
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(ids_of(b), strings("b1"));
  });
}

TEST_F(SessionTables, ASecondInsertOfANonceChangesNothing) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const Pavona::Time expire = utc(2030, 1, 1);
    co_await Nonces::insert(pool, "00ff", expire);
    // The later expiry must be ignored without an error: the row still says 2030, so repeating an
    // insert cannot prolong a nonce.
    co_await Nonces::insert(pool, "00ff", utc(2031, 1, 1));
    std::optional<Nonces::Nonce> row = co_await Nonces::select(pool, "00ff");
    // The extra parentheses keep the preprocessor from reading the comma inside the braces as a
    // separator of macro arguments.
    EXPECT_EQ(row, (Nonces::Nonce{"00ff", expire}));
    std::optional<Nonces::Nonce> missing = co_await Nonces::select(pool, "11ee");
    EXPECT_EQ(missing, std::nullopt);
  });
}

TEST_F(SessionTables, AUsedNonceExpiredIn1990) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Nonces::insert(pool, "00ff", utc(2030, 1, 1));
    // Marking a nonce as used keeps the row and moves its expiry into the past, from 2030 to the
    // start of 1990, so a select still finds it.
    co_await Nonces::update_set_expired(pool, "00ff");
    std::optional<Nonces::Nonce> row = co_await Nonces::select(pool, "00ff");
    EXPECT_EQ(row, (Nonces::Nonce{"00ff", utc(1990, 1, 1)}));
  });
}

}  // namespace
