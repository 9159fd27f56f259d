/*
 * Checks the values that the server derives from its configuration at the start: the public base
 * address, the list of companion origins and whether cookies are marked secure. Every case fills a
 * fresh Config by hand and calls one pure-looking derivation, so no server or database is needed.
 * The base address is table-driven, and the other two tests change one Config step by step and ask
 * again after the change.
 */
#include "server/startup/derived_values.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "server/base/config/config.hpp"

namespace {

using Pavona::Config;

// The optional fields keep "not configured" apart from a configured value: an unset external_port
// falls back to the port passed by the caller, and an unset domain gives an empty address.
struct BaseUrlCase {
  std::optional<std::string> domain;
  std::optional<bool> https_only;
  std::optional<int> external_port;
  bool tls;
  std::string want;
};

void PrintTo(const BaseUrlCase& c, std::ostream* out) { *out << c.domain.value_or("(no domain)") << " -> " << c.want; }

class PublicBaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(PublicBaseUrl, FollowsDomainSchemeAndPort) {
  Config config;
  config.domain = GetParam().domain;
  config.https_only = GetParam().https_only;
  config.external_port = GetParam().external_port;
  config.port = 8080;  // never used: the framework's port stands in for a missing external port
  // The last argument, 3000, is the fallback port, and it shows up in the expected text of the
  // rows without an external port.
  EXPECT_EQ(Pavona::Startup::public_base_url(config, GetParam().tls, 3000), GetParam().want);
}

// Port 443 and port 80 are both left out of an https address, while 8443 is written. One leading
// dot of the domain is dropped, and only one: "..example.com" keeps its second dot. In the last
// row TLS alone gives https although https_only is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublicBaseUrl,
    ::testing::Values(BaseUrlCase{std::nullopt, true, 443, false, ""},
                      BaseUrlCase{"example.com", true, 443, false, "https://example.com"},
                      BaseUrlCase{"example.com", true, 80, false, "https://example.com"},
                      BaseUrlCase{"example.com", false, 8443, false, "http://example.com:8443"},
                      BaseUrlCase{"example.com", std::nullopt, std::nullopt, false, "http://example.com:3000"},
                      BaseUrlCase{".example.com", false, std::nullopt, false, "http://example.com:3000"},
                      BaseUrlCase{"..example.com", false, std::nullopt, false, "http://.example.com:3000"},
                      BaseUrlCase{".", false, std::nullopt, false, "http://:3000"},
                      BaseUrlCase{"example.com", false, 443, true, "https://example.com"}),
    [](const auto& info) { return std::to_string(info.index); });

Config::CompanionConfig companion(const std::string& public_url, bool builtin) {
  Config::CompanionConfig entry;
  entry.private_url = Pavona::Web::Url::parse("http://10.0.0.1:8282");
  entry.public_url = Pavona::Web::Url::parse(public_url);
  entry.builtin_proxy = builtin;
  return entry;
}

// An entry with the built-in proxy adds nothing. The others shrink to their origin, so "/path" is
// dropped and port 8282 stays, and they are joined by one space in configuration order.
TEST(CompanionPublicOrigins, OnlyDirectlyReachedCompanionsTakePart) {
  Config config;
  EXPECT_EQ(Pavona::Startup::companion_public_origins(config), "");
  config.pavona_companion = {companion("/companion", true), companion("https://c.example.org/path", false),
                             companion("http://c2.example.org:8282/", false)};
  EXPECT_EQ(Pavona::Startup::companion_public_origins(config), "https://c.example.org http://c2.example.org:8282");
  config.pavona_companion = {companion("/companion", true)};
  EXPECT_EQ(Pavona::Startup::companion_public_origins(config), "");
}

TEST(SecureCookies, OnlyHttpsOnlyOrTlsTurnThemOn) {
  Config config;
  EXPECT_FALSE(Pavona::Startup::secure_cookies(config, false));
  config.https_only = false;
  EXPECT_FALSE(Pavona::Startup::secure_cookies(config, false));
  EXPECT_TRUE(Pavona::Startup::secure_cookies(config, true));
  config.https_only = true;
  EXPECT_TRUE(Pavona::Startup::secure_cookies(config, false));
}

}  // namespace
