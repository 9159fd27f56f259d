/*
 * Exercises the splitting of an address into optional parts, the writing back, the query item
 * coding, the origin comparison and the resolution of relative references. Absent and empty parts
 * are kept apart throughout, since writing an address back depends on the difference. The last
 * test moves on to Url, which is built from the same components but accepts fewer addresses.
 */
#include "app/platform/url_components.hpp"

#include <gtest/gtest.h>

#include "app/platform/url.hpp"

using Nimbrel::Platform::encodeQueryItems;
using Nimbrel::Platform::parseQueryItems;
using Nimbrel::Platform::QueryItem;
using Nimbrel::Platform::Url;
using Nimbrel::Platform::UrlComponents;

namespace {

// The parts of an address in one line: "scheme user password host port | path ? query # fragment",
// "-" for an absent part, "''" for an empty one; "refused" when it does not parse.
std::string describe(std::string_view text) {
  // Parsing reports failure as an empty optional, so a refused text can be compared in the same
  // table as the accepted ones.
  const auto url = UrlComponents::parse(text);
  if (!url) return "refused";
  const auto part = [](const std::optional<std::string>& p) {
    return !p ? std::string("-") : p->empty() ? std::string("''") : *p;
  };
  return part(url->scheme) + " " + part(url->user) + " " + part(url->password) + " " + part(url->host) + " " +
         (url->port ? std::to_string(*url->port) : "-") + " | " + part(url->percentEncodedPath) + " ? " +
         part(url->percentEncodedQuery) + " # " + part(url->percentEncodedFragment);
}

struct ParseCase {
  std::string text;
  std::string parts;
  // What string() writes back, when it is not `text` itself.
  std::string written = {};
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class UrlComponentsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlComponentsParse, SplitsAsTheUriGrammarSaysAndWritesBackWhatItRead) {
  EXPECT_EQ(describe(GetParam().text), GetParam().parts);
  // A refused text has nothing to write back, so the second check is skipped for it. An empty
  // `written` stands for the input text itself.
  if (const auto url = UrlComponents::parse(GetParam().text)) {
    EXPECT_EQ(url->string(), GetParam().written.empty() ? GetParam().text : GetParam().written);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UrlComponentsParse,
    ::testing::Values(ParseCase{"https://www.YouTube.com/watch?v=abc&t=1#t=2",
                                "https - - www.YouTube.com - | /watch ? v=abc&t=1 # t=2"},
                      ParseCase{"HTTP://user:pw@host:8080/a%20b", "HTTP user pw host 8080 | /a%20b ? - # -"},
                      ParseCase{"http://user@host", "http user - host - | '' ? - # -"},
                      ParseCase{"http://host:/x", "http - - host - | /x ? - # -", "http://host/x"},
                      ParseCase{"nimbrel://open?url=https%3A%2F%2Fyoutu.be%2Fx",
                                "nimbrel - - open - | '' ? url=https%3A%2F%2Fyoutu.be%2Fx # -"},
                      ParseCase{"http://[::1]:38473/", "http - - [::1] 38473 | / ? - # -"},
                      ParseCase{"/api/v1/captions/x?label=a", "- - - - - | /api/v1/captions/x ? label=a # -"},
                      ParseCase{"youtube.com/watch?v=x", "- - - - - | youtube.com/watch ? v=x # -"},
                      ParseCase{"localhost:8080", "localhost - - - - | 8080 ? - # -"},
                      ParseCase{"file:///tmp/x", "file - - '' - | /tmp/x ? - # -"},
                      ParseCase{"?", "- - - - - | '' ? '' # -"}, ParseCase{"http://ho st/", "refused"},
                      ParseCase{"http://host/a b", "refused"}, ParseCase{"http://host/%zz", "refused"},
                      ParseCase{"http://host/%4", "refused"}, ParseCase{"http://host:65536/", "refused"},
                      ParseCase{"http://host:8x/", "refused"}, ParseCase{"http://host/\xc3\xa9", "refused"},
                      ParseCase{"http://host/<x>", "refused"}, ParseCase{"1http://host", "refused"},
                      ParseCase{":x", "refused"}, ParseCase{"http://[::1/", "refused"},
                      ParseCase{"http://host/#a#b", "refused"}));

TEST(UrlComponents, QueryItemsKeepOrderDecodeEscapesAndCountEmptyPieces) {
  // The query is cut at each "&" and then at "=". "list" has no "=" and so no value, "t=" has an
  // empty value, "=x" has an empty name, and the gap in "&&" counts as an item with an empty name
  // and no value. "+" is not turned into a space.
  const auto url = UrlComponents::parse("http://h/?v=a%2Fb&list&t=&=x&&q=1+2");
  ASSERT_TRUE(url);
  const std::vector<QueryItem> want{{"v", "a/b"}, {"list", std::nullopt}, {"t", ""},
                                    {"", "x"},    {"", std::nullopt},     {"q", "1+2"}};
  EXPECT_EQ(url->queryItems(), want);
  // No "?" gives no list at all, whereas a bare "?" gives an empty list rather than one empty
  // item.
  EXPECT_EQ(UrlComponents::parse("http://h/")->queryItems(), std::nullopt);
  EXPECT_EQ(UrlComponents::parse("http://h/?")->queryItems(), std::vector<QueryItem>{});
}

TEST(UrlComponents, EncodedItemsReadBackAsTheSameItems) {
  const std::vector<QueryItem> items{
      {"q", "a&b=c+d #100% é"}, {"url", "https://youtu.be/x?t=1"}, {"flag", std::nullopt}, {"", ""}};
  const std::string query = encodeQueryItems(items);
  // Characters that would change how the query splits or decodes are escaped, as are the space and
  // the two UTF-8 bytes of "é"; ":", "/" and "?" may stand as they are. "flag" without "=" and the
  // lone "=" keep a missing value distinct from an empty one, which the read back below relies on.
  EXPECT_EQ(query,
            "q=a%26b%3Dc%2Bd%20%23100%25%20%C3%A9&url=https:/"
            "/youtu.be/x?t%3D1&flag&=");
  EXPECT_EQ(parseQueryItems(query), items);
}

TEST(UrlComponents, OriginsCompareSchemeAndHostWithoutCaseAndPortsExactly) {
  const auto base = *UrlComponents::parse("http://127.0.0.1:38473");
  EXPECT_TRUE(base.sameOrigin(*UrlComponents::parse("HTTP://127.0.0.1:38473/watch")));
  EXPECT_FALSE(base.sameOrigin(*UrlComponents::parse("http://127.0.0.1:38474/watch")));
  EXPECT_FALSE(base.sameOrigin(*UrlComponents::parse("https://127.0.0.1:38473/watch")));
  EXPECT_FALSE(base.sameOrigin(*UrlComponents::parse("/watch")));
  // Components compare the port as written, so a missing port does not match an explicit 80.
  // Url::sameOrigin, by contrast, fills in the default port first.
  EXPECT_FALSE(UrlComponents::parse("http://a")->sameOrigin(*UrlComponents::parse("http://a:80")));
}

struct ResolveCase {
  std::string reference;
  std::string resolved;
};

class UrlComponentsResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(UrlComponentsResolve, FollowsTheReferenceResolutionOfRfc3986) {
  // The last segment "d;p" gives way to a relative path: "g" becomes /b/c/g and "../g" becomes
  // /b/g. Surplus ".." steps stop at the root, so "../../../g" gives /g. A reference with only a
  // fragment keeps the base's path and query.
  const auto base = *UrlComponents::parse("http://a/b/c/d;p?q");
  const auto resolved = UrlComponents::resolve(GetParam().reference, base);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->string(), GetParam().resolved);
}

// The examples of RFC 3986 section 5.4.
INSTANTIATE_TEST_SUITE_P(Rfc3986, UrlComponentsResolve,
                         ::testing::Values(ResolveCase{"g:h", "g:h"}, ResolveCase{"g", "http://a/b/c/g"},
                                           ResolveCase{"./g", "http://a/b/c/g"}, ResolveCase{"g/", "http://a/b/c/g/"},
                                           ResolveCase{"/g", "http://a/g"}, ResolveCase{"//g", "http://g"},
                                           ResolveCase{"?y", "http://a/b/c/d;p?y"},
                                           ResolveCase{"g?y", "http://a/b/c/g?y"},
                                           ResolveCase{"#s", "http://a/b/c/d;p?q#s"},
                                           ResolveCase{"", "http://a/b/c/d;p?q"}, ResolveCase{"..", "http://a/b/"},
                                           ResolveCase{"../g", "http://a/b/g"}, ResolveCase{"../../../g", "http://a/g"},
                                           ResolveCase{"/./g", "http://a/g"}, ResolveCase{"/../g", "http://a/g"},
                                           ResolveCase{"g/../h", "http://a/b/c/h"}));

TEST(Url, QueryItemsAndAddressesMadeFromThem) {
  const Url base = *Url::parse("http://127.0.0.1:38473/search?old=1#frag");
  // The new items replace the whole old query instead of adding to it, and the fragment goes too.
  // With an empty list even the "?" disappears.
  const Url url = base.withQueryItems({{"q", "a b&c"}, {"page", "2"}});
  EXPECT_EQ(url.string(), "http://127.0.0.1:38473/search?q=a%20b%26c&page=2");
  EXPECT_EQ(url.queryItems(), (std::vector<QueryItem>{{"q", "a b&c"}, {"page", "2"}}));
  EXPECT_EQ(base.withQueryItems({}).string(), "http://127.0.0.1:38473/search");
  EXPECT_EQ(Url::from(url.components())->string(), url.string());
  // The components parse this address without trouble; it is Url that turns down the scheme.
  EXPECT_FALSE(Url::from(*UrlComponents::parse("nimbrel://open?url=x")));
}

}  // namespace
