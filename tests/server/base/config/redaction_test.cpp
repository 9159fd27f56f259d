#include "server/base/config/redaction.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RedactCase {
  std::string key;
  std::string text;
  std::string want;
};

std::ostream& operator<<(std::ostream& out, const RedactCase& c) { return out << c.key << ": " << c.text; }

class Redaction : public testing::TestWithParam<RedactCase> {};

TEST_P(Redaction, HidesPasswordsAndKeys) {
  EXPECT_EQ(Pavona::redact_config_text(GetParam().key, GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Redaction,
    testing::Values(
        RedactCase{"hmac_key", "[abc]", "***"}, RedactCase{"hmac_key", "", ""},
        RedactCase{"pavona_companion_key", "{k: v}", "***"},
        RedactCase{"db", "{user: u, password: hunter2, host: h}", "{user: u, password: ***, host: h}"},
        RedactCase{"db", "user: \xC3\xA4\npassword: \"p\xC3\xA4ss\"\nport: x",
                   "user: \xC3\xA4\npassword: ***\nport: x"},
        RedactCase{"db", "{password: [a, b], nested: {password: 'c'}}", "{password: ***, nested: {password: ***}}"},
        RedactCase{"db", "{password: unclosed", "***"}, RedactCase{"http_proxy", "'", "***"},
        RedactCase{"pavona_companion", "[{private_url: 'http://u:pw@h:x/'}]", "[{private_url: 'http://u:***@h:x/'}]"},
        RedactCase{"database_url", "postgres://user:pa:ss@host/db other://x@y",
                   "postgres://user:***@host/db other://x@y"},
        RedactCase{"admins", "https://a:b@c, plain", "https://a:***@c, plain"}, RedactCase{"channel_threads", "x", "x"},
        RedactCase{"output", "[unclosed", "[unclosed"}));

// A password given through an anchor is hidden where the anchor wrote it, whichever key that
// was and however the alias reaches a "password" key.
INSTANTIATE_TEST_SUITE_P(
    Aliases, Redaction,
    testing::Values(
        RedactCase{"db", "{x: &p s3cret, user: u, password: *p, host: h}", "{x: ***, user: u, password: *p, host: h}"},
        RedactCase{"http_proxy", "x: &p \"s3cret\"\nhost: h\npassword: *p\n", "x: ***\nhost: h\npassword: *p\n"},
        RedactCase{"db", "{k: &k password, *k : s3cret}", "{k: &k password, *k : ***}"},
        RedactCase{"db", "{m: &m {password: s3cret}, <<: *m, user: u}", "{m: &m {password: ***}, <<: *m, user: u}"},
        RedactCase{"db", "{a: &a s3cret, m: &m {password: *a}, <<: *m}", "{a: ***, m: &m {password: *a}, <<: *m}"},
        RedactCase{"db", "{a: &a s3cret, password: [x, {y: *a}]}", "{a: ***, password: ***}"},
        RedactCase{"db", "{password: &a s3cret, again: {password: *a}}", "{password: ***, again: {password: *a}}"},
        RedactCase{"db", "{a: &a s3cret, a: &a other, password: *a, b: *a}",
                   "{a: &a s3cret, a: ***, password: *a, b: *a}"}));

}  // namespace
