/*
 * Table-driven checks that an outbound proxy is picked from a settings map or from environment
 * variables, and that a picked proxy reaches the companion's environment. Both tables end in
 * outboundProxyFromSettings: the environment rows first pass through proxySettingsFromEnvironment,
 * so their expectations cover the two steps together. The rows are independent of each other, and
 * what the settings rows share are constant maps that each describe one complete, enabled kind of
 * proxy.
 */
#include "app/supervisor/outbound_proxy.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/supervisor/local_service_manager.hpp"

using namespace Nimbrel;

namespace {

struct SettingsCase {
  std::string name;
  ProxySettings settings;
  std::optional<OutboundProxy> want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class ProxyFromSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ProxyFromSettings, TakesTheFirstQualifyingKind) {
  EXPECT_EQ(outboundProxyFromSettings(GetParam().settings), GetParam().want);
}

// These three maps hold what a kind needs to qualify: a numeric enable flag, a host as text and a
// numeric port. The rows below combine them or spoil one of the three values.
const ProxySettings kHttps{{"HTTPSEnable", 1}, {"HTTPSProxy", "secure.example"}, {"HTTPSPort", 8443}};
const ProxySettings kHttp{{"HTTPEnable", 1}, {"HTTPProxy", "plain.example"}, {"HTTPPort", 3128}};
const ProxySettings kSocks{{"SOCKSEnable", 1}, {"SOCKSProxy", "127.0.0.1"}, {"SOCKSPort", 1080}};

// The kinds merged here have disjoint keys, so no part can overwrite another and the order of the
// list cannot decide which kind wins.
ProxySettings merged(std::initializer_list<ProxySettings> parts) {
  ProxySettings all;
  for (const auto& part : parts) all.insert(part.begin(), part.end());
  return all;
}

// SOCKS comes first in the merged lists and still loses to HTTPS and to HTTP. A kind that does not
// qualify is passed over instead of ending the search: with HTTPSEnable 0 the HTTP entry is
// returned. A flag or port given as the text "1" does not count as a number. Host and port are not
// checked further, so 99999 and a host with a quote and a backslash come out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Settings, ProxyFromSettings,
    ::testing::Values(
        SettingsCase{"None", {}, std::nullopt},
        SettingsCase{"HttpsBeforeSocks", merged({kSocks, kHttps}), OutboundProxy{"http", "secure.example", 8443}},
        SettingsCase{"HttpBeforeSocks", merged({kSocks, kHttp}), OutboundProxy{"http", "plain.example", 3128}},
        SettingsCase{"SocksAlone", kSocks, OutboundProxy{"socks5", "127.0.0.1", 1080}},
        SettingsCase{"EmptyHostSkipped", merged({{{"HTTPEnable", 1}, {"HTTPProxy", ""}, {"HTTPPort", 3128}}, kSocks}),
                     OutboundProxy{"socks5", "127.0.0.1", 1080}},
        SettingsCase{"DisabledSkipped", merged({{{"HTTPSEnable", 0}, {"HTTPSProxy", "x"}, {"HTTPSPort", 1}}, kHttp}),
                     OutboundProxy{"http", "plain.example", 3128}},
        SettingsCase{
            "EnableAsTextSkipped", {{"HTTPSEnable", "1"}, {"HTTPSProxy", "x"}, {"HTTPSPort", 1}}, std::nullopt},
        SettingsCase{"PortAsTextSkipped", {{"HTTPSEnable", 1}, {"HTTPSProxy", "x"}, {"HTTPSPort", "1"}}, std::nullopt},
        SettingsCase{"HostTakenAsItIs",
                     {{"HTTPEnable", 1}, {"HTTPProxy", "we\"ird\\host"}, {"HTTPPort", 99999}},
                     OutboundProxy{"http", "we\"ird\\host", 99999}}),
    [](const auto& info) { return info.param.name; });

struct EnvironmentCase {
  std::string name;
  std::map<std::string, std::string> variables;
  std::optional<OutboundProxy> want;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class ProxyFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(ProxyFromEnvironment, ReadsTheConventionalVariables) {
  const auto& variables = GetParam().variables;
  // Behaves like getenv: null for an unset variable, otherwise a pointer into the parameter's own
  // map, which outlives the call.
  const auto lookup = [&](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(outboundProxyFromSettings(proxySettingsFromEnvironment(lookup)), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, ProxyFromEnvironment,
    ::testing::Values(
        EnvironmentCase{"Nothing", {}, std::nullopt},
        EnvironmentCase{"Https", {{"https_proxy", "http://proxy.lan:3128/"}}, OutboundProxy{"http", "proxy.lan", 3128}},
        EnvironmentCase{"UpperCase", {{"HTTP_PROXY", "proxy.lan:8080"}}, OutboundProxy{"http", "proxy.lan", 8080}},
        EnvironmentCase{"LowerCaseFirst",
                        {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:2"}},
                        OutboundProxy{"http", "low", 1}},
        EnvironmentCase{"SocksThroughAllProxy",
                        {{"all_proxy", "socks5h://127.0.0.1:1080"}},
                        OutboundProxy{"socks5", "127.0.0.1", 1080}},
        EnvironmentCase{"AllProxyOverHttpIgnored", {{"all_proxy", "http://p:1"}}, std::nullopt},
        EnvironmentCase{
            "CredentialsDropped", {{"https_proxy", "http://u:pw@p.lan:3128"}}, OutboundProxy{"http", "p.lan", 3128}},
        EnvironmentCase{"NoPortIgnored", {{"https_proxy", "http://p.lan"}}, std::nullopt},
        EnvironmentCase{"BadPortIgnored", {{"https_proxy", "http://p.lan:99999"}}, std::nullopt},
        EnvironmentCase{"OverLongIgnored", {{"https_proxy", "http://" + std::string(3000, 'a') + ":1"}}, std::nullopt},
        EnvironmentCase{"Ipv6", {{"http_proxy", "http://[::1]:3128"}}, OutboundProxy{"http", "::1", 3128}}),
    [](const auto& info) { return info.param.name; });

TEST(CompanionEnvironment, HasTheFiveVariablesAndTheProxyWhenThereIsOne) {
  // The whole map is compared, so a variable added to the environment fails this test as surely as
  // a missing one.
  const auto plain = LocalServiceManager::companionEnvironment("0123456789abcdef", "/data/CompanionCache", {});
  EXPECT_EQ(plain, (std::map<std::string, std::string>{{"PORT", "38475"},
                                                       {"HOST", "127.0.0.1"},
                                                       {"SERVER_SECRET_KEY", "0123456789abcdef"},
                                                       {"CACHE_DIRECTORY", "/data/CompanionCache"},
                                                       {"JOBS_YOUTUBE_SESSION_FREQUENCY", "*/30 * * * *"}}));
  const auto proxied = LocalServiceManager::companionEnvironment("k", "/c", OutboundProxy{"socks5", "127.0.0.1", 1080});
  EXPECT_EQ(proxied.at("PROXY"), "socks5://127.0.0.1:1080");
  EXPECT_EQ(proxied.size(), 6u);
}

}  // namespace
