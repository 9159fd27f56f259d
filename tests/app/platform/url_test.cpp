/*
 * Checks which addresses Url accepts and how it normalizes, compares and extends them. Parsing
 * yields an optional, and the tests of ports, origins and paths start from addresses that parse.
 */
#include "app/platform/url.hpp"

#include <gtest/gtest.h>

using Nimbrel::Platform::Url;

namespace {

struct ParseCase {
  std::string text;
  // The address as written back, or empty when refused.
  std::string written;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class UrlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParse, KeepsPathQueryAndFragmentAndLowerCasesSchemeAndHost) {
  const auto url = Url::parse(GetParam().text);
  if (GetParam().written.empty()) {
    // The streamed text is evaluated only when the check fails, that is, when there is an address
    // to print, so an empty optional is not dereferenced here.
    EXPECT_FALSE(url) << url->string();
  } else {
    ASSERT_TRUE(url);
    EXPECT_EQ(url->string(), GetParam().written);
  }
}

// Only scheme and host lose their upper case: "/Watch?v=AbC%2F&x#T" comes back unchanged. Ports 0
// and 65536 lie just outside the accepted range, and a colon without a port is refused as well.
INSTANTIATE_TEST_SUITE_P(Addresses, UrlParse,
                         ::testing::Values(ParseCase{"http://127.0.0.1:38473", "http://127.0.0.1:38473"},
                                           ParseCase{"HTTP://LocalHost:38473/Watch?v=AbC%2F&x#T",
                                                     "http://localhost:38473/Watch?v=AbC%2F&x#T"},
                                           ParseCase{"https://[::1]:8443/a", "https://[::1]:8443/a"},
                                           ParseCase{"http://host?q", "http://host?q"}, ParseCase{"ftp://host/", ""},
                                           ParseCase{"http://", ""}, ParseCase{"http://:80/", ""},
                                           ParseCase{"http://user@host/", ""}, ParseCase{"http://host:0/", ""},
                                           ParseCase{"http://host:65536/", ""}, ParseCase{"http://host:8x/", ""},
                                           ParseCase{"http://host:/", ""}, ParseCase{"http://ho st/", ""},
                                           ParseCase{"http://host/\n", ""}, ParseCase{"127.0.0.1:38473", ""}));

// The prefix is 12 characters long, so the text exceeds the limit by 12; nothing else in it is
// unacceptable.
TEST(Url, RefusesOverLongText) { EXPECT_FALSE(Url::parse("http://host/" + std::string(Url::kMaxLength, 'a'))); }

TEST(Url, PortsAndOrigins) {
  const Url base = *Url::parse("http://127.0.0.1:38473");
  EXPECT_EQ(base.port(), 38473);
  // Without a port in the text, port() answers with the scheme's default.
  EXPECT_EQ(Url::parse("http://host")->port(), 80);
  EXPECT_EQ(Url::parse("https://host")->port(), 443);
  EXPECT_TRUE(base.sameOrigin(*Url::parse("HTTP://127.0.0.1:38473/x?y")));
  EXPECT_FALSE(base.sameOrigin(*Url::parse("http://127.0.0.1:38474")));
  EXPECT_FALSE(base.sameOrigin(*Url::parse("https://127.0.0.1:38473")));
  // Origins compare the effective port, so a missing port equals an explicit 80 under http.
  EXPECT_TRUE(Url::parse("http://host")->sameOrigin(*Url::parse("http://host:80/")));
}

TEST(Url, AppendingAPathComponentEscapesIt) {
  // The query is there to show that appendingPathComponent and withPath both leave it behind.
  const Url base = *Url::parse("http://127.0.0.1:38473?dropped");
  EXPECT_EQ(base.appendingPathComponent("watch").string(), "http://127.0.0.1:38473/watch");
  // A "/" inside the component becomes %2F, so "a b/?#" stays one segment and cannot start a
  // deeper path, a query or a fragment.
  EXPECT_EQ(base.appendingPathComponent("watch").appendingPathComponent("a b/?#").string(),
            "http://127.0.0.1:38473/watch/a%20b%2F%3F%23");
  // A base path that ends in "/" does not get a second one.
  EXPECT_EQ(Url::parse("http://h/dir/")->appendingPathComponent("x").string(), "http://h/dir/x");
  EXPECT_EQ(base.withPath("/api/v1/stats").string(), "http://127.0.0.1:38473/api/v1/stats");
}

}  // namespace
