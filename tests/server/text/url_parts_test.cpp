/*
 * Checks which link targets is_safe_href accepts, using a table of cases, and how UrlParts splits
 * an address and decodes its query.
 */
#include "server/text/url_parts.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct HrefCase {
  std::string href;
  bool safe;
};

std::ostream& operator<<(std::ostream& out, const HrefCase& c) { return out << c.href; }

class IsSafeHref : public testing::TestWithParam<HrefCase> {};

TEST_P(IsSafeHref, AllowsOnlyRelativeAndHttpTargets) {
  EXPECT_EQ(Pavona::is_safe_href(GetParam().href), GetParam().safe);
}

// Schemes are matched without regard to case, and a colon after "?" starts no scheme. Browsers
// drop leading control characters and inner tabs or newlines, so "java\tscript:x" must be refused
// like the plain spelling.
INSTANTIATE_TEST_SUITE_P(
    Hrefs, IsSafeHref,
    testing::Values(HrefCase{"https://example.com/", true}, HrefCase{"HTTP://example.com", true},
                    HrefCase{"/watch?v=abc", true}, HrefCase{"//example.com/x", true},
                    HrefCase{"page?next=javascript:x", true}, HrefCase{"", true},
                    HrefCase{"javascript:alert(1)", false}, HrefCase{"JavaScript:x", false},
                    HrefCase{" \x01javascript:x", false}, HrefCase{"java\tscript:x", false},
                    HrefCase{"java\nscript:x", false}, HrefCase{"data:text/html,x", false},
                    HrefCase{"vbscript:x", false}, HrefCase{"mailto:a@b.c", false},
                    HrefCase{":x", false}));

TEST(UrlParts, SplitsHostPathAndQuery) {
  Pavona::UrlParts parts =
      Pavona::UrlParts::split("https://user@www.youtube.com:443/redirect?q=a%2Bb+c&q=2#top");
  EXPECT_EQ(parts.scheme, "https");
  // User name and port are not part of the host.
  EXPECT_EQ(parts.host, "www.youtube.com");
  EXPECT_EQ(parts.path, "/redirect");
  EXPECT_EQ(parts.request_target(), "/redirect?q=a%2Bb+c&q=2");
  // The first of two equal names wins, and decoding turns %2B into "+" and "+" into a space.
  EXPECT_EQ(parts.query_param("q"), "a+b c");
  EXPECT_EQ(parts.query_param("v"), std::nullopt);

  Pavona::UrlParts relative = Pavona::UrlParts::split("?x=1");
  EXPECT_EQ(relative.host, std::nullopt);
  // An empty path becomes "/", since a request target must begin with a slash.
  EXPECT_EQ(relative.request_target(), "/?x=1");
}

}  // namespace
