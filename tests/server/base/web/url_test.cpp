/*
 * Checks how URLs are split, composed and normalised, and which link targets is_safe_href accepts.
 * There are two readers: parse throws on a port it cannot use, while split drops such a port and
 * carries on. Parsed URLs go on through normalized() and text(), and the results are compared as
 * text or parsed again. Split ones are queried through request_target() and query_param().
 */
#include "server/base/web/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

TEST(Url, ParseSplitsTheParts) {
  // The brackets stay part of the host, which keeps the colons of the IPv6 address apart from the
  // one before the port. User and password are not decoded, so %40 stays as it is.
  const Pavona::Web::Url uri = Pavona::Web::Url::parse("postgres://nimbrel:p%40ss@[::1]:5432/pavona?sslmode=x#top");
  EXPECT_EQ(uri.scheme, "postgres");
  EXPECT_EQ(uri.user, "nimbrel");
  EXPECT_EQ(uri.password, "p%40ss");
  EXPECT_EQ(uri.host, "[::1]");
  EXPECT_EQ(uri.port, 5432);
  EXPECT_EQ(uri.path, "/pavona");
  EXPECT_EQ(uri.query, "sslmode=x");
  EXPECT_EQ(uri.fragment, "top");
  // Only the password is masked; the user name remains readable.
  EXPECT_EQ(uri.redacted_text(), "postgres://nimbrel:***@[::1]:5432/pavona?sslmode=x#top");
}

class UrlText : public testing::TestWithParam<std::string> {};

TEST_P(UrlText, ComposesBackToTheSameText) { EXPECT_EQ(Pavona::Web::Url::parse(GetParam()).text(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Texts, UrlText,
                         testing::Values("", "/companion", "http://h", "http://h/", "http://h?",
                                         "https://u@h:8443/p?q#f", "file:///etc/x", "mailto:someone@example.com",
                                         "relative/path", "localhost:5432", "//h/p", "a:b:c"));

struct NormalCase {
  std::string text;
  std::string want;
};

class UrlNormalised : public testing::TestWithParam<NormalCase> {};

TEST_P(UrlNormalised, LowersDropsDefaultPortsAndDotSegments) {
  EXPECT_EQ(Pavona::Web::Url::parse(GetParam().text).normalized().text(), GetParam().want);
}

// Port 80 is dropped for http and ws and 443 for https, but https keeps 80 and postgres keeps
// 5432. In /a/./b/../c the single dot goes and the double dot removes b, leaving /a/c; surplus
// double dots stop at the root. A final dot segment leaves its slash. "./b:c" keeps its prefix
// because "b:c" alone would read as scheme b, whereas "./x/y" can lose it.
INSTANTIATE_TEST_SUITE_P(Texts, UrlNormalised,
                         testing::Values(NormalCase{"HTTP://Ex.COM:80/a/./b/../c", "http://ex.com/a/c"},
                                         NormalCase{"https://h:443", "https://h"},
                                         NormalCase{"https://h:80/", "https://h:80/"},
                                         NormalCase{"WS://h:80/x", "ws://h/x"},
                                         NormalCase{"postgres://u:p@DB:5432/pavona", "postgres://u:p@db:5432/pavona"},
                                         NormalCase{"http://h/a/b/../../../c", "http://h/c"},
                                         NormalCase{"http://h/a/.", "http://h/a/"},
                                         NormalCase{"http://h/a/..", "http://h/"}, NormalCase{"./b:c", "./b:c"},
                                         NormalCase{"a/../b:c", "/b:c"}, NormalCase{"./x/y", "x/y"},
                                         NormalCase{"/companion", "/companion"}, NormalCase{"", ""}));

class UrlReadBack : public testing::TestWithParam<std::string> {};

// A host that holds ":" keeps an empty port in its text, or its tail would read as the port.
TEST_P(UrlReadBack, NormalisedTextReadsAsTheSameUrl) {
  const Pavona::Web::Url url = Pavona::Web::Url::parse(GetParam()).normalized();
  // Compares the parsed parts and not the text, so a piece that moved from the host into the port
  // is noticed.
  EXPECT_EQ(Pavona::Web::Url::parse(url.text()), url) << url.text();
}

INSTANTIATE_TEST_SUITE_P(Texts, UrlReadBack,
                         testing::Values("http://a:b:80/x", "http://::1:/db", "postgres://u:p@h::/d", "http://h:/",
                                         "postgres://u@[::1/db"));

TEST(Url, ParseRefusesPortsThatAreNotNumbers) {
  // The three refusals are a port that is no number, one above 65535, and text between the closing
  // bracket and the path.
  for (const char* text : {"http://h:x/", "http://h:99999/", "http://[::1]x/"})
    EXPECT_THROW(Pavona::Web::Url::parse(text), std::invalid_argument) << text;
}

TEST(Url, SplitsHostPathAndQuery) {
  const Pavona::Web::Url parts = Pavona::Web::Url::split("https://user@www.youtube.com:443/redirect?q=a%2Bb+c&q=2#top");
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.host, "www.youtube.com");
  EXPECT_EQ(parts.path, "/redirect");
  // The target keeps the query in its encoded form and leaves out the fragment.
  EXPECT_EQ(parts.request_target(), "/redirect?q=a%2Bb+c&q=2");
  // Decoding happens only here: %2B gives a plus sign and the plus sign a space. The first of the
  // two q values is returned.
  EXPECT_EQ(parts.query_param("q"), "a+b c");
  EXPECT_EQ(parts.query_param("v"), std::nullopt);

  const Pavona::Web::Url relative = Pavona::Web::Url::split("?x=1");
  EXPECT_EQ(relative.host, std::nullopt);
  // A request target cannot start with "?", so the missing path is written as a slash.
  EXPECT_EQ(relative.request_target(), "/?x=1");
}

struct SplitCase {
  std::string text;
  std::optional<std::string> host;
  std::optional<int> port;
  std::string target;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class UrlSplit : public testing::TestWithParam<SplitCase> {};

// Links come from outside content: whatever their authority holds, splitting never throws.
TEST_P(UrlSplit, ReadsAnyAuthorityWithoutThrowing) {
  const Pavona::Web::Url url = Pavona::Web::Url::split(GetParam().text);
  EXPECT_EQ(url.host, GetParam().host);
  EXPECT_EQ(url.port, GetParam().port);
  EXPECT_EQ(url.request_target(), GetParam().target);
}

// A port that is no number or too large is dropped and the host before it kept, but in "[::1]x"
// the stray x stays in the host. With two "@" signs the last one ends the user part, so "a@b@h:1"
// has host h and port 1. An authority without a path gives the target "/".
INSTANTIATE_TEST_SUITE_P(Links, UrlSplit,
                         testing::Values(SplitCase{"https://[::1]:8080/p", "[::1]", 8080, "/p"},
                                         SplitCase{"https://[::1]/p", "[::1]", std::nullopt, "/p"},
                                         SplitCase{"https://h:x/p?a", "h", std::nullopt, "/p?a"},
                                         SplitCase{"https://h:99999", "h", std::nullopt, "/"},
                                         SplitCase{"https://[::1]x/p", "[::1]x", std::nullopt, "/p"},
                                         SplitCase{"//youtu.be/abc?t=1#x", "youtu.be", std::nullopt, "/abc?t=1"},
                                         SplitCase{"https://a@b@h:1", "h", 1, "/"},
                                         SplitCase{"/watch?v=x", std::nullopt, std::nullopt, "/watch?v=x"}));

struct ParamCase {
  std::string url;
  std::optional<std::string> want;  // the value of "q"
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << testing::PrintToString(c.url); }

class UrlQueryParam : public testing::TestWithParam<ParamCase> {};

TEST_P(UrlQueryParam, FindsTheFirstValueOfADecodedName) {
  EXPECT_EQ(Pavona::Web::Url::split(GetParam().url).query_param("q"), GetParam().want);
}

// A name without a value gives an empty string, and only a missing name gives nullopt. The first
// match counts even if it is empty, so "q=&q=2" yields the empty text. Names are compared whole
// and after decoding: qq does not match, but %71 does.
INSTANTIATE_TEST_SUITE_P(Queries, UrlQueryParam,
                         testing::Values(ParamCase{"/r?q=a%2Bb+c&q=2", "a+b c"}, ParamCase{"/r?x=1", std::nullopt},
                                         ParamCase{"/r", std::nullopt}, ParamCase{"/r?a=1&q", ""},
                                         ParamCase{"/r?qq=1&q=&q=2", ""}, ParamCase{"/r?%71=x", "x"},
                                         ParamCase{"/r?q=%zz", "%zz"}));

struct HrefCase {
  std::string href;
  bool safe;
};

std::ostream& operator<<(std::ostream& out, const HrefCase& c) { return out << c.href; }

class IsSafeHref : public testing::TestWithParam<HrefCase> {};

// Works on the text of the href alone, without a base URL, so a relative target has to be
// recognised by its lack of a scheme.
TEST_P(IsSafeHref, AllowsOnlyRelativeAndHttpTargets) {
  EXPECT_EQ(Pavona::Web::is_safe_href(GetParam().href), GetParam().safe);
}

// A colon after "?" belongs to the query, so "page?next=javascript:x" counts as relative. Leading
// spaces and control characters, and a tab or line feed inside the scheme, must not hide it, as
// browsers ignore them when they read a URL. Even mailto and an empty scheme are refused, so being
// harmless is not enough to pass.
INSTANTIATE_TEST_SUITE_P(Hrefs, IsSafeHref,
                         testing::Values(HrefCase{"https://example.com/", true}, HrefCase{"HTTP://example.com", true},
                                         HrefCase{"/watch?v=abc", true}, HrefCase{"//example.com/x", true},
                                         HrefCase{"page?next=javascript:x", true}, HrefCase{"", true},
                                         HrefCase{"javascript:alert(1)", false}, HrefCase{"JavaScript:x", false},
                                         HrefCase{" \x01javascript:x", false}, HrefCase{"java\tscript:x", false},
                                         HrefCase{"java\nscript:x", false}, HrefCase{"data:text/html,x", false},
                                         HrefCase{"vbscript:x", false}, HrefCase{"mailto:a@b.c", false},
                                         HrefCase{":x", false}));

}  // namespace
