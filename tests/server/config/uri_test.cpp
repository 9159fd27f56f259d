/*
 * Checks how URI text is split into parts, written back and normalised. Three parameterised suites
 * feed one text per case through parsing and composing: the first expects the same text back, the
 * second a normalised form, and the third that a normalised URI's text parses to an equal URI. The
 * remaining tests cover single parts, refused ports and the encoding of user information.
 */
#include "server/config/uri.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(Uri, SplitsTheParts) {
  const Pavona::Uri uri = Pavona::Uri::parse("postgres://nimbrel:p%40ss@[::1]:5432/pavona?sslmode=x#top");
  EXPECT_EQ(uri.scheme, "postgres");
  EXPECT_EQ(uri.user, "nimbrel");
  // The password keeps its percent-encoding: parsing splits the text without decoding %40 to an at
  // sign.
  EXPECT_EQ(uri.password, "p%40ss");
  EXPECT_EQ(uri.host, "[::1]");
  EXPECT_EQ(uri.port, 5432);
  EXPECT_EQ(uri.path, "/pavona");
  EXPECT_EQ(uri.query, "sslmode=x");
  EXPECT_EQ(uri.fragment, "top");
  EXPECT_EQ(uri.redacted_text(), "postgres://nimbrel:***@[::1]:5432/pavona?sslmode=x#top");
}

class UriText : public testing::TestWithParam<std::string> {};

TEST_P(UriText, ComposesBackToTheSameText) {
  EXPECT_EQ(Pavona::Uri::parse(GetParam()).text(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Texts, UriText,
                         testing::Values("", "/companion", "http://h", "http://h/", "http://h?",
                                         "https://u@h:8443/p?q#f", "file:///etc/x",
                                         "mailto:someone@example.com", "relative/path",
                                         "localhost:5432", "//h/p", "a:b:c"));

struct NormalCase {
  std::string text;
  std::string want;
};

class UriNormalised : public testing::TestWithParam<NormalCase> {};

TEST_P(UriNormalised, LowersDropsDefaultPortsAndDotSegments) {
  EXPECT_EQ(Pavona::Uri::parse(GetParam().text).normalized().text(), GetParam().want);
}

// A port is dropped where it is the scheme's default, so https loses 443 but keeps 80. Removing
// dot segments must not create a scheme: "a/../b:c" becomes "/b:c", because a bare "b:c" would
// read as scheme b.
INSTANTIATE_TEST_SUITE_P(
    Texts, UriNormalised,
    testing::Values(NormalCase{"HTTP://Ex.COM:80/a/./b/../c", "http://ex.com/a/c"},
                    NormalCase{"https://h:443", "https://h"},
                    NormalCase{"https://h:80/", "https://h:80/"},
                    NormalCase{"WS://h:80/x", "ws://h/x"},
                    NormalCase{"postgres://u:p@DB:5432/pavona", "postgres://u:p@db:5432/pavona"},
                    NormalCase{"http://h/a/b/../../../c", "http://h/c"},
                    NormalCase{"http://h/a/.", "http://h/a/"},
                    NormalCase{"http://h/a/..", "http://h/"},
                    NormalCase{"./b:c", "./b:c"}, NormalCase{"a/../b:c", "/b:c"},
                    NormalCase{"./x/y", "x/y"},
                    NormalCase{"/companion", "/companion"}, NormalCase{"", ""}));

class UriReadBack : public testing::TestWithParam<std::string> {};

// A host that holds ":" keeps an empty port in its text, or its tail would read as the port.
TEST_P(UriReadBack, NormalisedTextReadsAsTheSameUri) {
  const Pavona::Uri uri = Pavona::Uri::parse(GetParam()).normalized();
  EXPECT_EQ(Pavona::Uri::parse(uri.text()), uri) << uri.text();
}

INSTANTIATE_TEST_SUITE_P(Texts, UriReadBack,
                         testing::Values("http://a:b:80/x", "http://::1:/db", "postgres://u:p@h::/d",
                                         "http://h:/", "postgres://u@[::1/db"));

TEST(Uri, RefusesPortsThatAreNotNumbers) {
  // 99999 is above 65535, the highest port, and in "[::1]x" the text after the bracket does not
  // start a port.
  for (const char* text : {"http://h:x/", "http://h:99999/", "http://[::1]x/"})
    EXPECT_THROW(Pavona::Uri::parse(text), std::invalid_argument) << text;
}

TEST(Uri, EncodesUserInformation) {
  // Left bare, a colon would split user from password and an at sign would end the user
  // information.
  EXPECT_EQ(Pavona::percent_encode_userinfo("us:er@x/y p"), "us%3Aer%40x%2Fy%20p");
  EXPECT_EQ(Pavona::percent_encode_userinfo("a-b._~!$&'()*+,;="), "a-b._~!$&'()*+,;=");
}

}  // namespace
