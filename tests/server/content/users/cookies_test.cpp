/*
 * Checks the cookies that carry the session id and the preferences, down to the exact header text.
 * Both writers take the Secure flag by reference and may clear it, so what one call does affects
 * the cookies written after it. A stopped clock makes the expiry dates exact.
 */
#include "server/content/users/cookies.hpp"

#include "server/base/config/config.hpp"
#include "server/base/text/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

using Pavona::User;
using Pavona::Users::Preferences;
using namespace std::chrono;

namespace {

// Builds a UTC time on the whole hour, midnight unless an hour is given.
Pavona::Time at(int y, unsigned m, unsigned d, int hour = 0) {
  return sys_days(year(y) / month(m) / day(d)) + hours(hour);
}

class SessionCookies : public testing::Test {
 protected:
  void SetUp() override {
    Pavona::set_config(Pavona::Config{});
    // A fixed time lets the first test compare a whole Expires date. The override is process-wide,
    // so TearDown removes it.
    Pavona::set_clock([] { return at(2024, 8, 31, 13); });
  }
  void TearDown() override { Pavona::set_clock({}); }

  // The services' flag the writers read and clear; a server with https_only sets it.
  bool secure_ = true;
};

TEST_F(SessionCookies, SidIsHttpOnlyLaxSecureAndLastsTwoYears) {
  const Pavona::Web::SetCookie sid = User::Cookies::sid("example.com", "abc_-=", secure_);
  EXPECT_EQ(sid.header_value(),
            "SID=abc_-=; Domain=example.com; Expires=Mon, 31 Aug 2026 13:00:00 GMT; Secure; HttpOnly; "
            "SameSite=Lax");
}

TEST_F(SessionCookies, PrefsIsReadableByScriptsAndFormEncoded) {
  Preferences p;
  p.locale = "en-US";
  p.region = "a b+c";
  // In the region "a b+c" the blank becomes a plus and the plus becomes %2B, so reading the value
  // back restores both.
  const Pavona::Web::SetCookie prefs = User::Cookies::prefs(std::nullopt, p, secure_);
  EXPECT_FALSE(prefs.http_only);
  EXPECT_EQ(prefs.domain, std::nullopt);
  EXPECT_EQ(prefs.same_site, Pavona::Web::SameSite::Lax);
  EXPECT_TRUE(prefs.value.starts_with("%7B%22annotations%22%3Afalse%2C"));
  EXPECT_TRUE(prefs.value.ends_with("%7D"));
  EXPECT_NE(prefs.value.find("%22en-US%22"), std::string::npos);
  EXPECT_NE(prefs.value.find("%22a+b%2Bc%22"), std::string::npos);
  EXPECT_TRUE(Pavona::Web::is_cookie_value(prefs.value));
  const std::string header = prefs.header_value();
  EXPECT_EQ(header.find("HttpOnly"), std::string::npos);
  EXPECT_EQ(header.find("Domain"), std::string::npos);
  EXPECT_EQ(User::Cookies::read_prefs(prefs.value), p);
}

TEST_F(SessionCookies, LeapDayExpiresOnTheLastDayOfFebruary) {
  Pavona::set_clock([] { return at(2024, 2, 29, 8); });
  // Two years on there is no 29 February, so the day falls back to the 28th and does not spill
  // into March.
  EXPECT_EQ(User::Cookies::sid(std::nullopt, "s", secure_).expires, at(2026, 2, 28, 8));
}

TEST_F(SessionCookies, WithoutHttpsOnlyNoCookieIsSecure) {
  secure_ = false;
  EXPECT_FALSE(User::Cookies::sid("example.com", "s", secure_).secure);
  EXPECT_FALSE(User::Cookies::prefs("example.com", Preferences{}, secure_).secure);
}

TEST_F(SessionCookies, AnI2pDomainClearsSecureForEveryLaterCookie) {
  EXPECT_TRUE(User::Cookies::sid("site.example.i2p.", "s", secure_).secure);  // last piece empty
  EXPECT_TRUE(User::Cookies::sid("site.I2P", "s", secure_).secure);
  EXPECT_TRUE(User::Cookies::sid("i2p.example.com", "s", secure_).secure);
  // Order matters here. The three calls above leave the flag set, because their last piece isn't
  // exactly "i2p" in lower case. This one clears it, and the ordinary domain after it then gets no
  // Secure either.
  EXPECT_FALSE(User::Cookies::sid("site.i2p", "s", secure_).secure);
  EXPECT_FALSE(User::Cookies::sid("example.com", "s", secure_).secure);
  EXPECT_FALSE(User::Cookies::prefs(std::nullopt, Preferences{}, secure_).secure);
  EXPECT_FALSE(secure_);
}

TEST_F(SessionCookies, AnUnreadablePrefsValueThrows) {
  EXPECT_ANY_THROW(User::Cookies::read_prefs("%7Bnot"));
  // This decodes to well-formed JSON, but autoplay holds the text "yes" where a boolean belongs,
  // so a wrong type is refused like broken JSON.
  EXPECT_ANY_THROW(User::Cookies::read_prefs("%7B%22autoplay%22%3A%22yes%22%7D"));
}

}  // namespace
