#include "server/base/config/config.hpp"

#include "server/base/config/config_refusal.hpp"
#include "server/base/yaml/document.hpp"
#include "server/base/yaml/parse_error.hpp"
#include "tests/server/base/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace {

using namespace std::chrono_literals;
using ConfigTests::TempFolder;
using Pavona::Config;
using Variables = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kValid = "hmac_key: k\ndatabase_url: postgres://u:p@h/d\n";
constexpr std::string_view kWarning =
    "WARNING: Pavona companion is required to view and playback videos. For more information "
    "see https://docs.nimbrel.example/installation/\n";

struct Outcome {
  std::optional<Config> config;
  std::string refusal;  // the refusal's line, empty when the load succeeded
  std::string output;   // what the load wrote
};

Outcome load(Variables variables) {
  std::ostringstream out;
  Outcome outcome;
  try {
    outcome.config = Config::load(Pavona::environment_of(std::move(variables)), out);
  } catch (const Pavona::ConfigRefusal& refusal) {
    EXPECT_EQ(refusal.exit_status(), 1);
    outcome.refusal = refusal.line();
  }
  outcome.output = out.str();
  return outcome;
}

// Replaces every "{dir}" in `text` with `dir`.
std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

struct RefusalCase {
  std::string yaml;     // PAVONA_CONFIG
  Variables variables;  // further variables
  std::string want;     // the refusal line ("{dir}": a folder that exists)
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.want; }

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, PrintExactlyOneLine) {
  TempFolder dir;
  std::filesystem::create_directory(dir.file("folder"));
  Variables variables;
  for (const auto& [name, value] : GetParam().variables) variables[name] = with_dir(value, dir.path());
  variables["PAVONA_CONFIG"] = with_dir(GetParam().yaml, dir.path());
  const Outcome outcome = load(variables);
  EXPECT_EQ(outcome.refusal, with_dir(GetParam().want, dir.path()));
}

const std::string kBase(kValid);
const std::string kCompanion = kBase + "pavona_companion: [{private_url: 'http://c:8282'}]\n";

INSTANTIATE_TEST_SUITE_P(
    Overrides, Refusals,
    testing::Values(
        RefusalCase{kBase, {{"PAVONA_CHANNEL_THREADS", ""}}, "Config.channel_threads failed to parse  as Int32"},
        RefusalCase{kBase, {{"PAVONA_CHANNEL_THREADS", "~"}}, "Config.channel_threads failed to parse ~ as Int32"},
        RefusalCase{kBase, {{"PAVONA_FEED_THREADS", "[1"}}, "Config.feed_threads failed to parse [1 as Int32"},
        RefusalCase{kBase, {{"PAVONA_OUTPUT", "[a]"}}, "Config.output failed to parse [a] as String"},
        RefusalCase{kBase, {{"PAVONA_LOG_LEVEL", "verbose"}}, "Config.log_level failed to parse verbose as LogLevel"},
        RefusalCase{kBase, {{"PAVONA_COLORIZE_LOGS", "'true'"}}, "Config.colorize_logs failed to parse 'true' as Bool"},
        RefusalCase{kBase, {{"PAVONA_HTTPS_ONLY", "maybe"}}, "Config.https_only failed to parse maybe as (Bool | Nil)"},
        RefusalCase{kBase, {{"PAVONA_DOMAIN", "[a]"}}, "Config.domain failed to parse [a] as (String | Nil)"},
        RefusalCase{kBase,
                    {{"PAVONA_ALTERNATIVE_DOMAINS", "a"}},
                    "Config.alternative_domains failed to parse a as Array(String)"},
        RefusalCase{kBase,
                    {{"PAVONA_USE_PUBSUB_FEEDS", "maybe"}},
                    "Config.use_pubsub_feeds failed to parse maybe as (Bool | Int32)"},
        RefusalCase{kBase, {{"PAVONA_EXTERNAL_PORT", "x"}}, "Config.external_port failed to parse x as (Int32 | Nil)"},
        RefusalCase{kBase,
                    {{"PAVONA_DEFAULT_USER_PREFERENCES", "{speed: 1}"}},
                    "Config.default_user_preferences failed to parse {speed: 1} as ConfigPreferences"},
        RefusalCase{kBase, {{"PAVONA_BANNER", "{a: 1}"}}, "Config.banner failed to parse {a: 1} as (String | Nil)"},
        RefusalCase{kBase,
                    {{"PAVONA_DISABLE_PROXY", "{a: 1}"}},
                    "Config.disable_proxy failed to parse {a: 1} as (Array(String) | Bool | Nil)"},
        RefusalCase{kBase,
                    {{"PAVONA_SOCKET_BINDING", "{path: /x}"}},
                    "Config.socket_binding failed to parse {path: /x} as (SocketBindingConfig | Nil)"},
        RefusalCase{kBase, {{"PAVONA_VIDEOJS", "[1]"}}, "Config.videojs failed to parse [1] as Config::VideoJSConfig"},
        RefusalCase{kBase,
                    {{"PAVONA_JOBS", "{notification: {enable: 'no'}}"}},
                    "Config.jobs failed to parse {notification: {enable: 'no'}} as "
                    "Pavona::Jobs::JobsConfig"},
        RefusalCase{kBase,
                    {{"PAVONA_PAVONA_COMPANION", "{}"}},
                    "Config.pavona_companion failed to parse {} as "
                    "Array(Config::CompanionConfig)"},
        RefusalCase{kBase,
                    {{"PAVONA_FEED_THREADS", "x"}, {"PAVONA_OUTPUT", "CHANGE_ME!!"}},
                    "Config.feed_threads failed to parse x as Int32"}));

INSTANTIATE_TEST_SUITE_P(
    PasswordsRedacted, Refusals,
    testing::Values(RefusalCase{kBase,
                                {{"PAVONA_DB", "{user: u, password: hunter2, host: h}"}},
                                "Config.db failed to parse {user: u, password: ***, host: h} as "
                                "(DBConfig | Nil)"},
                    RefusalCase{kBase,
                                {{"PAVONA_DB", "{user: u, password: 'hun ter2'"}},
                                "Config.db failed to parse *** as (DBConfig | Nil)"},
                    RefusalCase{kBase,
                                {{"PAVONA_HTTP_PROXY", "type: http\nhost: p\nport: x\npassword: \"s3\"\n"}},
                                "Config.http_proxy failed to parse type: http\nhost: p\nport: x\npassword: "
                                "***\n as (HTTPProxyConfig | Nil)"},
                    RefusalCase{kBase,
                                {{"PAVONA_PAVONA_COMPANION", "[{private_url: 'http://u:pw@h:x/'}]"}},
                                "Config.pavona_companion failed to parse [{private_url: 'http://u:***@h:x/'}] "
                                "as Array(Config::CompanionConfig)"},
                    RefusalCase{kBase,
                                {{"PAVONA_PAVONA_COMPANION_KEY", "[0123456789abcdef]"}},
                                "Config.pavona_companion_key failed to parse *** as String"},
                    RefusalCase{
                        kBase, {{"PAVONA_HMAC_KEY", "{secret: x}"}}, "Config.hmac_key failed to parse *** as String"},
                    RefusalCase{kBase,
                                {{"PAVONA_DB", "{x: &p hunter2, user: u, password: *p, host: h}"}},
                                "Config.db failed to parse {x: ***, user: u, password: *p, host: h} as "
                                "(DBConfig | Nil)"},
                    RefusalCase{kBase,
                                {{"PAVONA_HTTP_PROXY", "{s: &s {password: hunter2}, <<: *s, host: p, port: x}"}},
                                "Config.http_proxy failed to parse {s: &s {password: ***}, <<: *s, host: p, "
                                "port: x} as (HTTPProxyConfig | Nil)"}));

INSTANTIATE_TEST_SUITE_P(
    Ranges, Refusals,
    testing::Values(
        RefusalCase{kBase + "channel_refresh_interval: -1", {}, "Config: 'channel_refresh_interval' can't be negative"},
        RefusalCase{kBase,
                    {{"PAVONA_CHANNEL_REFRESH_INTERVAL", "-30"}},
                    "Config: 'channel_refresh_interval' can't be negative"},
        RefusalCase{kBase + "channel_refresh_interval: 2147483647",
                    {},
                    "Config: 'channel_refresh_interval' can't be more than 525600 minutes"},
        RefusalCase{kBase + "channel_refresh_interval: 8761h",
                    {},
                    "Config: 'channel_refresh_interval' can't be more than 525600 minutes"},
        RefusalCase{kBase,
                    {{"PAVONA_CHANNEL_REFRESH_INTERVAL", "2147483647h 2147483647m"}},
                    "Config: 'channel_refresh_interval' can't be more than 525600 minutes"},
        RefusalCase{kBase + "pool_size: -1", {}, "Config: 'pool_size' can't be negative"},
        RefusalCase{kBase + "max_connections: 0", {}, "Config: 'max_connections' must be at least 1"},
        RefusalCase{kBase, {{"PAVONA_MAX_CONNECTIONS", "-5"}}, "Config: 'max_connections' must be at least 1"},
        RefusalCase{kBase + "queue_timeout: -1", {}, "Config: 'queue_timeout' can't be negative"},
        RefusalCase{kBase, {{"PAVONA_QUEUE_TIMEOUT", "-5"}}, "Config: 'queue_timeout' can't be negative"},
        RefusalCase{
            kBase + "http_proxy: {host: p, port: 0}", {}, "Config: 'http_proxy.port' must be between 1 and 65535"},
        RefusalCase{
            kBase + "http_proxy: {host: p, port: 65536}", {}, "Config: 'http_proxy.port' must be between 1 and 65535"},
        RefusalCase{kBase,
                    {{"PAVONA_HTTP_PROXY", "{host: p, port: -8080}"}},
                    "Config: 'http_proxy.port' must be between 1 and 65535"}));

INSTANTIATE_TEST_SUITE_P(
    Checks, Refusals,
    testing::Values(
        RefusalCase{kBase, {{"PAVONA_OUTPUT", "CHANGE_ME!!"}}, "Config: The value of 'output' needs to be changed!!"},
        RefusalCase{
            "hmac_key: CHANGE_ME!!\ndomain: CHANGE_ME!!", {}, "Config: The value of 'hmac_key' needs to be changed!!"},
        RefusalCase{kBase + "modified_source_code_url: CHANGE_ME!!",
                    {},
                    "Config: The value of 'modified_source_code_url' needs to be changed!!"},
        RefusalCase{kBase,
                    {{"PAVONA_HOST_BINDING", "CHANGE_ME!!"}},
                    "Config: The value of 'host_binding' needs to be changed!!"},
        RefusalCase{kBase + "banner: CHANGE_ME!!", {}, "Config: The value of 'banner' needs to be changed!!"},
        RefusalCase{kCompanion, {}, "Config: Please configure a key if you are using pavona companion."},
        RefusalCase{kCompanion + "pavona_companion_key: CHANGE_ME!!",
                    {},
                    "Config: The value of 'pavona_companion_key' needs to be changed!!"},
        RefusalCase{kCompanion + "pavona_companion_key: 0123456789abcde",
                    {},
                    "Config: The value of 'pavona_companion_key' needs to be a size of 16 "
                    "characters."},
        RefusalCase{kCompanion + "pavona_companion_key: 0123456789abcdefg",
                    {},
                    "Config: The value of 'pavona_companion_key' needs to be a size of 16 "
                    "characters."},
        RefusalCase{"", {}, "Config: 'hmac_key' is required/can't be empty"},
        RefusalCase{kBase, {{"PAVONA_HMAC_KEY", ""}}, "Config: 'hmac_key' is required/can't be empty"},
        RefusalCase{"hmac_key: k", {}, "Config: Either database_url or db.* is required"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/folder', permissions: '777'}",
                    {},
                    "Config: The socket path {dir}/folder must not be a directory!"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/new/', permissions: '777'}",
                    {},
                    "Config: The socket path {dir}/new/ must not be a directory!"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/missing/s.sock', permissions: '777'}",
                    {},
                    "Config: Socket directory {dir}/missing/s.sock does not exist or is not a directory!"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/s.sock', permissions: '778'}",
                    {},
                    "Config: Socket permissions must be an octal between 0 and 777!"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/s.sock', permissions: '1000'}",
                    {},
                    "Config: Socket permissions must be an octal between 0 and 777!"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/s.sock', permissions: '-1'}",
                    {},
                    "Config: Socket permissions must be an octal between 0 and 777!"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/s.sock', permissions: '0o777'}",
                    {},
                    "Config: Socket permissions must be an octal between 0 and 777!"},
        RefusalCase{kBase + "socket_binding: {path: '{dir}/s.sock', permissions: ''}",
                    {},
                    "Config: Socket permissions must be an octal between 0 and 777!"}));

struct OverrideCase {
  std::string yaml;
  Variables variables;
  std::function<void(Config&)> change;  // from the record the file alone gives
};

std::ostream& operator<<(std::ostream& out, const OverrideCase& c) {
  for (const auto& [name, value] : c.variables) out << name << "=" << value << " ";
  return out;
}

class Overrides : public testing::TestWithParam<OverrideCase> {};

TEST_P(Overrides, ReplaceTheirKey) {
  Variables variables = GetParam().variables;
  variables["PAVONA_CONFIG"] = GetParam().yaml;
  const Outcome outcome = load(variables);
  ASSERT_EQ(outcome.refusal, "");
  const Outcome plain = load({{"PAVONA_CONFIG", GetParam().yaml}});
  ASSERT_TRUE(plain.config);
  Config want = *plain.config;
  GetParam().change(want);
  EXPECT_EQ(outcome.config->to_yaml(), want.to_yaml());
  EXPECT_TRUE(*outcome.config == want);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, Overrides,
    testing::Values(
        OverrideCase{kBase + "domain: a.example", {{"PAVONA_DOMAIN", ""}}, [](Config& c) { c.domain.reset(); }},
        OverrideCase{kBase + "domain: a.example", {{"PAVONA_DOMAIN", "null"}}, [](Config& c) { c.domain.reset(); }},
        OverrideCase{kBase, {{"PAVONA_DOMAIN", "'null'"}}, [](Config& c) { c.domain = "null"; }},
        OverrideCase{kBase, {{"PAVONA_USE_PUBSUB_FEEDS", "5"}}, [](Config& c) { c.use_pubsub_feeds = 5; }},
        OverrideCase{kBase, {{"PAVONA_USE_PUBSUB_FEEDS", "true"}}, [](Config& c) { c.use_pubsub_feeds = true; }},
        OverrideCase{kBase + "videojs: {max_goal_buffer_length: 90}",
                     {{"PAVONA_VIDEOJS", "{goal_buffer_length: 5}"}},
                     [](Config& c) {
                       c.videojs.goal_buffer_length = 5;
                       c.videojs.max_goal_buffer_length = 60;
                     }},
        OverrideCase{
            kBase, {{"PAVONA_CHANNEL_REFRESH_INTERVAL", "2h"}}, [](Config& c) { c.channel_refresh_interval = 2h; }},
        OverrideCase{
            kBase + "queue_timeout: 30", {{"PAVONA_QUEUE_TIMEOUT", "0"}}, [](Config& c) { c.queue_timeout = 0; }},
        OverrideCase{kBase,
                     {{"PAVONA_CHANNEL_REFRESH_INTERVAL", "8760h"}},
                     [](Config& c) { c.channel_refresh_interval = 8760h; }},
        OverrideCase{kBase,
                     {{"PAVONA_DATABASE_URL", "postgres://x@y/z"}},
                     [](Config& c) { c.database_url = Pavona::Web::Url::parse("postgres://x@y/z"); }},
        OverrideCase{kBase,
                     {{"PAVONA_FORCE_RESOLVE", "IPV4"}},
                     [](Config& c) { c.force_resolve = Pavona::AddressFamily::IPv4; }},
        OverrideCase{kBase,
                     {{"PAVONA_DISABLE_PROXY", "[local]"}},
                     [](Config& c) { c.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"local"}); }},
        OverrideCase{kBase, {{"PAVONA_DISABLE_PROXY", ""}}, [](Config& c) { c.disable_proxy.reset(); }},
        OverrideCase{kBase, {{"PAVONA_HSTS", ""}}, [](Config& c) { c.hsts.reset(); }},
        OverrideCase{kBase, {{"PAVONA_OUTPUT", ""}}, [](Config& c) { c.output = ""; }},
        OverrideCase{
            kBase, {{"PAVONA_LOG_LEVEL", "fatal"}}, [](Config& c) { c.log_level = Pavona::Core::LogLevel::Fatal; }},
        OverrideCase{kBase, {{"PAVONA_HMAC_KEY", "123"}}, [](Config& c) { c.hmac_key = "123"; }},
        OverrideCase{kBase,
                     {{"PAVONA_ADMINS", "[root, admin]"}},
                     [](Config& c) {
                       c.admins = {"root", "admin"};
                     }},
        OverrideCase{kBase,
                     {{"PAVONA_JOBS", "{refresh_feeds: {enable: false}}"}},
                     [](Config& c) { c.jobs.refresh_feeds.enable = false; }},
        OverrideCase{kBase + "jobs: {notification: {enable: false}}",
                     {{"PAVONA_JOBS", ""}},
                     [](Config& c) { c.jobs.notification.enable = true; }},
        OverrideCase{kBase,
                     {{"PAVONA_COOKIES", "a=1;b=2"}},
                     [](Config& c) {
                       c.cookies.add({"a", "1"});
                       c.cookies.add({"b", "2"});
                     }},
        OverrideCase{kBase, {{"PAVONA_UNKNOWN_KEY", "x"}, {"pavona_port", "1"}}, [](Config&) {}}));

TEST(ConverterOverrides, FailWithAnErrorInsteadOfALine) {
  for (const auto& [name, value] : Variables{{"PAVONA_DATABASE_URL", ""},
                                             {"PAVONA_COOKIES", "a"},
                                             {"PAVONA_CHANNEL_REFRESH_INTERVAL", "[1]"},
                                             {"PAVONA_FORCE_RESOLVE", "[a"}}) {
    try {
      load({{"PAVONA_CONFIG", kBase}, {name, value}});
      FAIL() << name;
    } catch (const Pavona::Yaml::ParseError& e) {
      EXPECT_EQ(e.message().rfind(name + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(ConfigSource, TheTextVariableWinsOverTheFile) {
  const Outcome outcome =
      load({{"PAVONA_CONFIG", kBase + "port: 1"}, {"PAVONA_CONFIG_FILE", "/nonexistent/config.yml"}});
  ASSERT_TRUE(outcome.config);
  EXPECT_EQ(outcome.config->port, 1);
  EXPECT_FALSE(outcome.config->loaded_from);
}

TEST(ConfigSource, AFileLongerThanTheParserTakesIsAParseError) {
  TempFolder dir;
  // Comments only, which read as an empty configuration when they are short enough.
  const std::string long_file = dir.write("long.yml", std::string(Pavona::Yaml::kMaxTextSize + 1, '#'));
  for (const std::string& path : {long_file, std::string("/dev/zero")}) {
    try {
      load({{"PAVONA_CONFIG_FILE", path}});
      FAIL() << path;
    } catch (const Pavona::Yaml::ParseError& e) {
      EXPECT_EQ(std::string(e.what()), "YAML text longer than 1048576 bytes") << path;
    }
  }
}

TEST(ConfigSource, TheFileVariableNamesTheFile) {
  TempFolder dir;
  const std::string path = dir.write("elsewhere.yml", kBase + "port: 2\n");
  const Outcome outcome = load({{"PAVONA_CONFIG_FILE", path}});
  ASSERT_TRUE(outcome.config);
  EXPECT_EQ(outcome.config->port, 2);
  EXPECT_EQ(outcome.config->loaded_from, path);
}

class InFolder : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  TempFolder dir_;
  std::filesystem::path previous_;
};

TEST_F(InFolder, TheDefaultFileIsReadFromTheWorkingDirectory) {
  EXPECT_THROW(load({}), std::system_error);
  dir_.write("config/config.yml", kBase + "port: 3\n");
  const Outcome outcome = load({});
  ASSERT_TRUE(outcome.config);
  EXPECT_EQ(outcome.config->port, 3);
  EXPECT_EQ(outcome.config->loaded_from, dir_.file("config/config.yml"));
}

TEST(ConfigSource, AnEmptyTextGivesDefaultsThenTheWarningAndTheHmacRefusal) {
  const Outcome outcome = load({{"PAVONA_CONFIG", ""}});
  EXPECT_EQ(outcome.output, kWarning);
  EXPECT_EQ(outcome.refusal, "Config: 'hmac_key' is required/can't be empty");
}

TEST(Completion, FormsTheDatabaseUrlFromItsParts) {
  struct Case {
    std::string db;
    std::string want;
  };
  for (const Case& c : {
           Case{"{user: nimbrel, password: 'p@ss:w/d', host: localhost, port: 5432, dbname: pavona}",
                "postgres://nimbrel:p%40ss%3Aw%2Fd@localhost:5432/pavona"},
           Case{"{user: u, password: '', host: '::1', port: 1, dbname: d}", "postgres://u:@[::1]:1/d"},
           Case{"{user: u, password: p, host: '[::1]', port: 1, dbname: d}", "postgres://u:p@[::1]:1/d"},
       }) {
    const Outcome outcome = load({{"PAVONA_CONFIG", "hmac_key: k\ndb: " + c.db}});
    ASSERT_TRUE(outcome.config) << outcome.refusal;
    EXPECT_EQ(outcome.config->database_url.text(), c.want);
    EXPECT_EQ(outcome.output, kWarning);
  }
  // A URL that is given stays, and the parts are not consulted.
  const Outcome given = load({{"PAVONA_CONFIG", kBase + "db: {user: a, password: b, host: c, port: 1, dbname: e}"}});
  EXPECT_EQ(given.config->database_url.text(), "postgres://u:p@h/d");
}

TEST(Completion, RelaysCompanionsWithoutAPublicAddress) {
  const Outcome outcome =
      load({{"PAVONA_CONFIG", kBase + "pavona_companion:\n"
                                      "- {private_url: 'http://a:1', public_url: 'https://pub.example'}\n"
                                      "- {private_url: 'http://b:2'}\n"
                                      // sixteen characters, more bytes
                                      "pavona_companion_key: \"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"
                                      "0123456789ab\"\n"}});
  ASSERT_TRUE(outcome.config) << outcome.refusal;
  EXPECT_EQ(outcome.output, "");
  const auto& companions = outcome.config->pavona_companion;
  ASSERT_EQ(companions.size(), 2u);
  EXPECT_EQ(companions[0].public_url.text(), "https://pub.example");
  EXPECT_FALSE(companions[0].builtin_proxy);
  EXPECT_EQ(companions[1].public_url.text(), "/companion");
  EXPECT_TRUE(companions[1].builtin_proxy);
}

TEST(Completion, AcceptsOctalSocketPermissionsInAnExistingFolder) {
  TempFolder dir;
  for (const char* permissions : {"777", "0777", " +755 ", "0", "-0"}) {
    const Outcome outcome = load({{"PAVONA_CONFIG", kBase + "socket_binding: {path: '" + dir.file("s.sock") +
                                                        "', permissions: '" + permissions + "'}"}});
    EXPECT_TRUE(outcome.config) << permissions << ": " << outcome.refusal;
  }
  const Outcome relative = load({{"PAVONA_CONFIG", kBase + "socket_binding: {path: s.sock, permissions: '600'}"}});
  EXPECT_TRUE(relative.config) << relative.refusal;
}

}  // namespace
