/*
 * Checks the session and nonce tables against a real database. Each test opens a pool inside a
 * coroutine that TestSupport::run drives, writes rows through SessionIDs or Nonces, and reads them
 * back through the same functions or with plain SQL. Sessions are listed by digest, so ids_of
 * translates them back into the ids the test inserted before they are compared. The lists are
 * compared whole, so a row left over from another test would make them fail.
 */
#include "server/content/database/session_ids.hpp"

#include "server/content/database/nonces.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DatabaseTests;
namespace SessionIDs = Pavona::Database::SessionIDs;
namespace Nonces = Pavona::Database::Nonces;

namespace {

class SessionTables : public DatabaseTest {};

// The listed digests, each turned back into the id among `known` that gives it.
std::vector<std::string> ids_of(const std::vector<SessionIDs::Session>& sessions,
                                const std::vector<std::string>& known) {
  std::vector<std::string> ids;
  for (const SessionIDs::Session& session : sessions) {
    // A digest that no candidate gives stays in the list as this text, so the comparison fails and
    // its message shows which digest was unexpected.
    std::string id = "(unknown digest " + session.session + ")";
    for (const std::string& candidate : known)
      if (SessionIDs::digest(candidate) == session.session) id = candidate;
    ids.push_back(id);
  }
  return ids;
}

// An id that a test inserts and then compares through ids_of must be listed here, or it comes back
// as an unknown digest.
const std::vector<std::string> kIds = {"old", "v1:new", "other", "a1", "a2", "a3", "b1"};

TEST_F(SessionTables, SessionsAreFoundByIdAndListedNewestFirst) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await SessionIDs::insert(pool, "old", "a@example.com");
    // Moves the first session back a day, so that the order does not hang on two inserts made
    // moments apart. The row is found by digest, since that is what the id column holds.
    co_await pool.exec("UPDATE session_ids SET issued = now() - interval '1 day' WHERE id = $1",
                       SessionIDs::digest("old"));
    co_await SessionIDs::insert(pool, "v1:new", "a@example.com");
    co_await SessionIDs::insert(pool, "other", "b@example.com");

    std::optional<std::string> owner = co_await SessionIDs::select_email(pool, "v1:new");
    EXPECT_EQ(owner, "a@example.com");
    std::optional<std::string> unknown = co_await SessionIDs::select_email(pool, "nope");
    EXPECT_EQ(unknown, std::nullopt);
    std::vector<SessionIDs::Session> all = co_await SessionIDs::select_all(pool, "a@example.com");
    EXPECT_EQ(ids_of(all, kIds), strings("v1:new", "old"));
    // The EXPECT above does not stop the test, so the size is checked before indexing. ASSERT
    // would not compile here: it uses a plain return, which a coroutine may not contain.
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

    // Without an email the id alone decides; the two calls below delete only if the session also
    // belongs to the given account.
    co_await SessionIDs::delete_(pool, "a1");
    co_await SessionIDs::delete_(pool, "b1", "a@example.com");  // not a's: stays
    co_await SessionIDs::delete_(pool, "a2", "a@example.com");
    std::vector<SessionIDs::Session> a = co_await SessionIDs::select_all(pool, "a@example.com");
    std::vector<SessionIDs::Session> b = co_await SessionIDs::select_all(pool, "b@example.com");
    EXPECT_EQ(ids_of(a, kIds), strings("a3"));
    EXPECT_EQ(ids_of(b, kIds), strings("b1"));

    co_await SessionIDs::delete_by_email(pool, "a@example.com");
    a = co_await SessionIDs::select_all(pool, "a@example.com");
    b = co_await SessionIDs::select_all(pool, "b@example.com");
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(ids_of(b, kIds), strings("b1"));
  });
}

// The table holds only digests: what it stores opens no session, while the id it was made
// from finds its row and deletes it; a listed digest deletes its session too, for its owner
// only.
TEST_F(SessionTables, TheTableHoldsDigestsOnly) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await SessionIDs::insert(pool, "cookie-value", "a@example.com");
    co_await SessionIDs::insert(pool, "v1:token-session", "a@example.com");
    Pg::Result stored = co_await pool.query("SELECT id FROM session_ids ORDER BY id");
    std::vector<std::string> digests;
    for (Pg::Row row : stored) digests.push_back(row.get<std::string>(0));
    std::vector<std::string> want = strings(SessionIDs::digest("cookie-value"), SessionIDs::digest("v1:token-session"));
    // The query sorts by digest, which has nothing to do with the order of the inserts, so the
    // expected list is sorted too.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(digests, want);
    for (const std::string& digest : digests) {
      EXPECT_TRUE(SessionIDs::is_digest(digest));
      std::optional<std::string> owner = co_await SessionIDs::select_email(pool, digest);
      EXPECT_EQ(owner, std::nullopt) << "a stored digest opened a session";
    }
    EXPECT_FALSE(SessionIDs::is_digest("cookie-value"));
    // The well-known SHA-256 of "abc" in lower-case hex. Were digest to compute anything else,
    // rows already stored would no longer be found by their ids.
    EXPECT_EQ(SessionIDs::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    co_await SessionIDs::delete_digest(pool, SessionIDs::digest("cookie-value"), "b@example.com");
    std::optional<std::string> kept = co_await SessionIDs::select_email(pool, "cookie-value");
    EXPECT_EQ(kept, "a@example.com");
    co_await SessionIDs::delete_digest(pool, SessionIDs::digest("cookie-value"), "a@example.com");
    std::optional<std::string> gone = co_await SessionIDs::select_email(pool, "cookie-value");
    EXPECT_EQ(gone, std::nullopt);
  });
}

TEST_F(SessionTables, ASecondInsertOfANonceChangesNothing) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const Pavona::Time expire = utc(2030, 1, 1);
    co_await Nonces::insert(pool, "00ff", expire);
    // The repeated insert must neither fail nor move the expiry: the row still says 2030, not
    // 2031.
    co_await Nonces::insert(pool, "00ff", utc(2031, 1, 1));
    std::optional<Nonces::Nonce> row = co_await Nonces::select(pool, "00ff");
    // The outer parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(row, (Nonces::Nonce{"00ff", expire}));
    std::optional<Nonces::Nonce> missing = co_await Nonces::select(pool, "11ee");
    EXPECT_EQ(missing, std::nullopt);
  });
}

TEST_F(SessionTables, AUsedNonceExpiredIn1990) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    co_await Nonces::insert(pool, "00ff", utc(2030, 1, 1));
    // The row is kept with a date long past instead of being deleted. As an insert leaves an
    // existing nonce alone, inserting "00ff" again could not make it fresh.
    co_await Nonces::update_set_expired(pool, "00ff");
    std::optional<Nonces::Nonce> row = co_await Nonces::select(pool, "00ff");
    EXPECT_EQ(row, (Nonces::Nonce{"00ff", utc(1990, 1, 1)}));
  });
}

}  // namespace
