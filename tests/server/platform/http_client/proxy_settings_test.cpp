/*
 * Checks how proxy settings are read and encoded: the kind's name in any case, the error for an
 * unknown kind, and the Basic credentials.
 */
#include "server/platform/http_client/proxy_settings.hpp"

#include "server/platform/http_client/errors.hpp"

#include <gtest/gtest.h>

using namespace Pavona::HttpClient;

TEST(ProxySettings, KindsCompareWithoutCase) {
  EXPECT_EQ(proxy_kind("http"), ProxyKind::Http);
  EXPECT_EQ(proxy_kind("HTTP"), ProxyKind::Http);
  EXPECT_EQ(proxy_kind("Socks5"), ProxyKind::Socks5);
  EXPECT_EQ(proxy_kind("SOCKS5H"), ProxyKind::Socks5h);
}

TEST(ProxySettings, UnknownKindsNameTheTextQuoted) {
  // The second text holds a quote, a backslash and a newline, each of which must appear escaped in
  // the message.
  const std::pair<const char*, const char*> cases[] = {
      {"socks4", "Invalid http_proxy.type \"socks4\" (expected \"http\", \"socks5\", or \"socks5h\")"},
      {"a\"b\\\n", "Invalid http_proxy.type \"a\\\"b\\\\\\n\" (expected \"http\", \"socks5\", or \"socks5h\")"},
  };
  for (const auto& [type, message] : cases) {
    try {
      proxy_kind(type);
      ADD_FAILURE() << type;
    } catch (const ProxyError& e) {
      EXPECT_EQ(e.what(), std::string(message));
    }
  }
}

// The inputs cover each padding length: `user:` is 5 bytes and ends in one `=`, `ab:c` is 4 and
// ends in two, `abc:de` is 6 and needs none.
TEST(ProxySettings, BasicAuthorizationIsPaddedBase64) {
  EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(basic_authorization("user", ""), "Basic dXNlcjo=");
  EXPECT_EQ(basic_authorization("ab", "c"), "Basic YWI6Yw==");
  EXPECT_EQ(basic_authorization("abc", "de"), "Basic YWJjOmRl");
}
