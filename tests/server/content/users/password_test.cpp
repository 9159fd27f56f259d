/*
 * Checks that hash_password gives bcrypt texts of cost 10 which password_matches accepts, and that
 * create_user fills in a new account from the configuration and the clock. is_bcrypt_cost_10
 * judges only the form of a text; whether it belongs to a password is left to password_matches.
 * The account test sets the process-wide configuration and clock before it calls create_user,
 * because the expected preferences and time come from them.
 */
#include "server/content/users/password.hpp"

#include "server/base/config/config.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/users/create_user.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using Pavona::Users::hash_password;
using Pavona::Users::password_matches;

namespace {

bool is_bcrypt_cost_10(const std::string& text) {
  if (text.size() != 60 || !text.starts_with("$2a$10$")) return false;
  const std::string_view alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The search starts at 7, past the prefix, because "$" is not in the alphabet. The 53 characters
  // left are 22 of salt and 31 of hash.
  return text.find_first_not_of(alphabet, 7) == std::string::npos;
}

TEST(Password, IsABcryptTextWithAFreshSalt) {
  const std::string first = hash_password("correct horse");
  const std::string second = hash_password("correct horse");
  EXPECT_TRUE(is_bcrypt_cost_10(first)) << first;
  EXPECT_NE(first, second);
  EXPECT_NE(first, "correct horse");
  EXPECT_TRUE(password_matches("correct horse", first));
  EXPECT_TRUE(password_matches("correct horse", second));
  EXPECT_FALSE(password_matches("correct horsf", first));
  EXPECT_FALSE(password_matches("", first));
}

// Known answers of the Openwall crypt_blowfish test suite.
TEST(Password, ChecksTextsOfOtherBcryptImplementations) {
  EXPECT_TRUE(password_matches("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
  EXPECT_TRUE(password_matches("U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"));
  // This text belongs to "U*U" and has the same salt as the one above, so only the hash part can
  // tell the two passwords apart.
  EXPECT_FALSE(password_matches("U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
}

TEST(Password, NeverMatchesWhatIsNoBcryptText) {
  EXPECT_FALSE(password_matches("x", ""));
  EXPECT_FALSE(password_matches("x", "x"));
  EXPECT_FALSE(password_matches("x", "$1$salt$hash"));
  EXPECT_FALSE(password_matches("x", "$2a$10$short"));
}

TEST(Password, ANulByteIsRefusedRatherThanCuttingThePassword) {
  using namespace std::string_literals;
  // The s suffix keeps all 11 characters; read as a plain C string, the literal would end at the
  // NUL and pass for "secret".
  EXPECT_THROW(hash_password("secret\0tail"s), std::invalid_argument);
  const std::string secret = hash_password("secret");
  EXPECT_FALSE(password_matches("secret\0tail"s, secret));
}

TEST(CreateUser, MakesAnUnstoredAccountWithConfiguredPreferences) {
  Pavona::Config config;
  config.default_user_preferences.locale = "pt";
  config.default_user_preferences.region = "BR";
  Pavona::set_config(std::move(config));
  const Pavona::Time now = Pavona::from_unix_seconds(1'700'000'000);
  Pavona::set_clock([now] { return now; });
  auto [user, sid] = TestSupport::run([]() { return Pavona::Users::create_user("the sid", "me@example.com", "pw"); });
  // The fixed clock is replaced before the checks, since a failed ASSERT below leaves the test at
  // once.
  Pavona::set_clock({});

  EXPECT_EQ(sid, "the sid");
  EXPECT_EQ(user.email, "me@example.com");
  EXPECT_EQ(user.updated, now);
  ASSERT_TRUE(user.password.has_value());
  EXPECT_TRUE(is_bcrypt_cost_10(*user.password));
  EXPECT_TRUE(password_matches("pw", *user.password));
  // 32 bytes in URL-safe base64 make 44 characters: ten groups of three give 40, and the two bytes
  // left give three and one "=".
  EXPECT_EQ(user.token.size(), 44u);
  EXPECT_EQ(user.token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
            std::string::npos);
  EXPECT_TRUE(user.token.ends_with("="));
  EXPECT_TRUE(user.notifications.empty());
  EXPECT_TRUE(user.subscriptions.empty());
  EXPECT_TRUE(user.watched.empty());
  EXPECT_EQ(user.feed_needs_update, true);
  EXPECT_EQ(user.preferences.locale, "pt");
  EXPECT_EQ(user.preferences.region, "BR");
  EXPECT_EQ(user.preferences.default_playlist, std::nullopt);

  auto [other, ignored] = TestSupport::run([]() { return Pavona::Users::create_user("s", "you@example.com", "pw"); });
  EXPECT_NE(other.token, user.token);
}

}  // namespace
