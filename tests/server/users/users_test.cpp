#include "server/users/users.hpp"

#include "lib/json/error.hpp"
#include "server/pg/error.hpp"
#include "server/users/feed_view.hpp"
#include "server/users/user_fields.hpp"
#include "tests/server/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

using namespace DatabaseTests;
namespace Users = Pavona::Database::Users;
using Pavona::User;

namespace {

class UsersTable : public DatabaseTest {};

User account(std::string email) {
  User user;
  user.updated = utc(2024, 3, 1, 12, 30);
  user.notifications = strings("n1");
  user.subscriptions = strings("UCa", "UCb");
  user.email = std::move(email);
  user.preferences = R"({"locale":"de"})";
  user.password = "$2a$10$abcdefghijklmnopqrstuuABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  user.token = std::string(44, 't');
  user.watched = strings("w1", "w2");
  user.feed_needs_update = true;
  return user;
}

TEST_F(UsersTable, AnAccountReadsBackFieldForField) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    const User stored = account("someone@example.com");
    co_await Users::insert(pool, stored);
    std::optional<User> read = co_await Users::select(pool, "someone@example.com");
    EXPECT_EQ(read, stored);
    std::optional<User> missing = co_await Users::select(pool, "nobody@example.com");
    EXPECT_EQ(missing, std::nullopt);
  });
}

TEST_F(UsersTable, NullPasswordAndFeedFlagReadAsAbsent) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    User stored = account("a@example.com");
    stored.password = std::nullopt;
    stored.feed_needs_update = std::nullopt;
    stored.preferences = "{}";
    co_await Users::insert(pool, stored);
    std::optional<User> read = co_await Users::select(pool, "a@example.com");
    EXPECT_EQ(read, stored);
  });
}

TEST_F(UsersTable, ARowWithBrokenPreferencesCannotBeRead) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    User stored = account("b@example.com");
    stored.preferences = "{not json";
    co_await Users::insert(pool, stored);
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
    Pg::Result result = co_await pool.query("SELECT email, token FROM users");
    EXPECT_THROW(Pavona::Database::read_rows<User>(result), Pg::ColumnError);
    Pg::Result extra = co_await pool.query("SELECT *, 1 AS surplus FROM users");
    EXPECT_THROW(Pavona::Database::read_rows<User>(extra), Pg::ColumnError);
  });
}

TEST(FeedView, IsNamedByTheDigestOfTheEmail) {
  EXPECT_EQ(Pavona::feed_view_name(""), "subscriptions_e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Pavona::feed_view_name("abc"), "subscriptions_ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
