/*
 * Checks how Config::from_yaml turns YAML text into a Config, and how it fails. A read case pairs
 * a text with a function that edits a default Config, so a key the text leaves out must keep its
 * default in the result. An error case pairs a text with the complete error string, position
 * included. Two closing tests step outside these tables: one calls the reader of a nested record
 * directly to see the message that Config would replace, the other asks a loaded Config which
 * features are disabled.
 */
#include "server/base/config/config.hpp"

#include "server/base/config/record_fields.hpp"
#include "server/base/yaml/document.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using Pavona::Config;

struct ReadCase {
  std::string yaml;
  std::function<void(Config&)> change;  // turns the default record into the wanted one
};

// GoogleTest prints a parameter through this operator, so a failing case shows its YAML text
// instead of the raw bytes of the struct. It must stay in the same namespace as ReadCase to be
// found.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.yaml; }

class ConfigReading : public testing::TestWithParam<ReadCase> {};

// Builds the wanted record from defaults plus the case's change. The texts are compared first
// because a mismatch there prints both documents, while a failed == says only "false". EXPECT_EQ
// doesn't stop the test, so the == check still runs and catches a difference that two equal texts
// would hide.
TEST_P(ConfigReading, GivesTheRecordTheRulesDescribe) {
  Config want;
  GetParam().change(want);
  const Config got = Config::from_yaml(GetParam().yaml);
  EXPECT_EQ(got.to_yaml(), want.to_yaml());
  EXPECT_TRUE(got == want);
}

Pavona::CookieSet cookies(const std::vector<Pavona::Cookie>& list) {
  Pavona::CookieSet set;
  for (const auto& cookie : list) set.add(cookie);
  return set;
}

// Covers single values by type. A null resets a nullable field such as hsts, but leaves
// channel_threads or port at the default. Unknown keys are ignored and names are case-sensitive,
// so Channel_threads: 6 changes nothing; of a repeated key the last one counts. A bare interval
// means minutes (45 gives 45min), and 5ms ends up as 0s because the field holds whole seconds.
// Quoted digits still pass as integers, hexadecimal 0x10 gives 16, and log level names match in
// either case.
INSTANTIATE_TEST_SUITE_P(
    Types, ConfigReading,
    testing::Values(ReadCase{"", [](Config&) {}}, ReadCase{"# nothing but a comment\n", [](Config&) {}},
                    ReadCase{"channel_threads: ~\nfeed_threads:\nport: null", [](Config&) {}},
                    ReadCase{"channel_threads: '2'", [](Config& c) { c.channel_threads = 2; }},
                    ReadCase{"feed_threads: 0x10", [](Config& c) { c.feed_threads = 16; }},
                    ReadCase{"hmac_key: 123", [](Config& c) { c.hmac_key = "123"; }},
                    ReadCase{"hsts: null", [](Config& c) { c.hsts.reset(); }},
                    ReadCase{"hsts:", [](Config& c) { c.hsts.reset(); }},
                    ReadCase{"https_only: on", [](Config& c) { c.https_only = true; }},
                    ReadCase{"https_only: true\nhttps_only: ~", [](Config& c) { c.https_only.reset(); }},
                    ReadCase{"channel_refresh_interval: 45", [](Config& c) { c.channel_refresh_interval = 45min; }},
                    ReadCase{"queue_timeout: 2", [](Config& c) { c.queue_timeout = 2; }},
                    ReadCase{"channel_refresh_interval: 2h", [](Config& c) { c.channel_refresh_interval = 2h; }},
                    ReadCase{"channel_refresh_interval: 5ms", [](Config& c) { c.channel_refresh_interval = 0s; }},
                    ReadCase{"force_resolve: IPv6", [](Config& c) { c.force_resolve = Pavona::AddressFamily::IPv6; }},
                    ReadCase{"force_resolve: both", [](Config&) {}},
                    ReadCase{"cookies: 'a=1; b=x=y; ; a=2'",
                             [](Config& c) {
                               // The text splits at ';' into four parts. The blank third is
                               // skipped, the first '=' ends the name so that b gets "x=y", and
                               // the later a=2 replaces a=1. A non-blank part without '=' is an
                               // error instead.
                               c.cookies = cookies({{"a", "2"}, {"b", "x=y"}});
                             }},
                    ReadCase{"disable_proxy: [dash, local]",
                             [](Config& c) {
                               // The same key takes a list of names, a bool or null, so the wanted
                               // value is built from a string vector here and from a bool in the
                               // next case.
                               c.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"dash", "local"});
                             }},
                    ReadCase{"disable_proxy: true", [](Config& c) { c.disable_proxy = Pavona::DisableProxy(true); }},
                    ReadCase{"disable_proxy: ~", [](Config& c) { c.disable_proxy.reset(); }},
                    ReadCase{"chanel_threads: 5\nChannel_threads: 6", [](Config&) {}},
                    ReadCase{"use_pubsub_feeds: 3", [](Config& c) { c.use_pubsub_feeds = 3; }},
                    ReadCase{"use_pubsub_feeds: yes", [](Config& c) { c.use_pubsub_feeds = true; }},
                    ReadCase{"use_pubsub_feeds: '4'", [](Config& c) { c.use_pubsub_feeds = 4; }},
                    ReadCase{"log_level: debug", [](Config& c) { c.log_level = Pavona::Core::LogLevel::Debug; }},
                    ReadCase{"log_level: 'WARN'", [](Config& c) { c.log_level = Pavona::Core::LogLevel::Warn; }},
                    ReadCase{"db: {user: u, password: '', host: h, port: 5432, dbname: d}",
                             [](Config& c) {
                               // The initializers are positional: user, password, host, port,
                               // dbname. An empty password counts as given, whereas leaving the
                               // key out would make the whole record fail.
                               c.db = Pavona::DBConfig{"u", "", "h", 5432, "d"};
                             }},
                    ReadCase{"domain: example.com", [](Config& c) { c.domain = "example.com"; }},
                    ReadCase{"domain: ~\nbanner: '<b>hi</b>'", [](Config& c) { c.banner = "<b>hi</b>"; }},
                    ReadCase{"external_port: 443", [](Config& c) { c.external_port = 443; }},
                    ReadCase{"database_url: postgres://u:p@h/d",
                             [](Config& c) { c.database_url = Pavona::Web::Url::parse("postgres://u:p@h/d"); }},
                    ReadCase{"http_proxy: {host: p, port: 3128}",
                             [](Config& c) {
                               // With no type in the text the record falls back to "http", and the
                               // absent user and password stay unset instead of failing the read.
                               c.http_proxy = Pavona::HTTPProxyConfig{"http", {}, {}, "p", 3128};
                             }},
                    ReadCase{"http_proxy: {type: socks5, user: ~, password: s, host: p, port: 1080}",
                             [](Config& c) {
                               // A null user reads the same as a missing one. The order is type,
                               // user, password, host, port, so "s" has to land in the third
                               // place.
                               c.http_proxy = Pavona::HTTPProxyConfig{"socks5", {}, "s", "p", 1080};
                             }},
                    ReadCase{"socket_binding: {path: /tmp/s.sock, permissions: '777'}",
                             [](Config& c) {
                               // The permissions are kept as the text "777"; reading doesn't turn
                               // them into a number.
                               c.socket_binding = Pavona::SocketBindingConfig{"/tmp/s.sock", "777"};
                             }},
                    ReadCase{"videojs: {goal_buffer_length: ~}",
                             [](Config& c) { c.videojs.goal_buffer_length.reset(); }},
                    ReadCase{"pavona_companion:\n"
                             "- private_url: http://c:8282\n"
                             "-\n"
                             "- public_url: https://pub\n"
                             "  builtin_proxy: true\n",
                             [](Config& c) {
                               // The bare "-" in the middle is a null entry. It yields a default
                               // record and keeps its place, so the list has three entries and the
                               // public_url belongs to the third. A quoted empty string in the
                               // same spot is refused, as the error cases show.
                               Config::CompanionConfig first, second, third;
                               first.private_url = Pavona::Web::Url::parse("http://c:8282");
                               third.public_url = Pavona::Web::Url::parse("https://pub");
                               third.builtin_proxy = true;
                               c.pavona_companion = {first, second, third};
                             }}));

// Covers anchors, aliases and the merge key. A key written in the mapping itself beats a merged
// one wherever it stands: feed_threads is 3 with << before it and also with << after it. Holder
// keys such as base and prefs are unknown to Config and so are ignored, yet their anchors remain
// usable. A record alias works where the same record type is wanted, as with the two notification
// entries.
INSTANTIATE_TEST_SUITE_P(
    AnchorsAndMerges, ConfigReading,
    testing::Values(ReadCase{"base: &d {channel_threads: 4, feed_threads: 2}\n<<: *d\nfeed_threads: 3",
                             [](Config& c) {
                               c.channel_threads = 4;
                               c.feed_threads = 3;
                             }},
                    ReadCase{"feed_threads: 3\n<<: [{feed_threads: 2, port: 1}, {port: 2, pool_size: 5}]",
                             [](Config& c) {
                               // Three sources compete. The mapping's own feed_threads: 3 beats
                               // the merged 2, port is 1 because the earlier mapping in the merge
                               // list wins over the later one, and pool_size comes from the second
                               // mapping since nothing before it sets that key.
                               c.feed_threads = 3;
                               c.port = 1;
                               c.pool_size = 5;
                             }},
                    ReadCase{"admins: &a [x, y]\ndmca_content: *a",
                             [](Config& c) {
                               c.admins = c.dmca_content = {"x", "y"};
                             }},
                    ReadCase{"popular_enabled: &f false\ncaptcha_enabled: *f",
                             [](Config& c) { c.popular_enabled = c.captcha_enabled = false; }},
                    ReadCase{"output: &o debug\nlog_level: *o",
                             [](Config& c) {
                               // An aliased scalar is read again for the type of its new key: the
                               // same "debug" becomes a string for output and an enum value for
                               // log_level.
                               c.output = "debug";
                               c.log_level = Pavona::Core::LogLevel::Debug;
                             }},
                    ReadCase{"pavona_companion:\n- &c {private_url: 'http://c'}\n- *c",
                             [](Config& c) {
                               // The alias gives a second entry equal to the first, not a
                               // reference that would shorten the list.
                               Config::CompanionConfig entry;
                               entry.private_url = Pavona::Web::Url::parse("http://c");
                               c.pavona_companion = {entry, entry};
                             }},
                    ReadCase{"prefs: &p {locale: de, region: DE}\n"
                             "default_user_preferences: {<<: *p, region: AT}",
                             [](Config& c) {
                               // Merging also works inside a nested record. locale comes from the
                               // anchor, while the record's own region AT beats the merged DE.
                               c.default_user_preferences.locale = "de";
                               c.default_user_preferences.region = "AT";
                             }},
                    ReadCase{"jobs: {notification: &n {enable: false}, notification: *n}",
                             [](Config& c) { c.jobs.notification.enable = false; }}));

// Covers the nested preferences record. A null record, or one naming a single key, leaves the
// other preferences at their defaults.
INSTANTIATE_TEST_SUITE_P(
    DefaultPreferences, ConfigReading,
    testing::Values(ReadCase{"default_user_preferences:", [](Config&) {}},
                    ReadCase{"default_user_preferences: {locale: fr}",
                             [](Config& c) { c.default_user_preferences.locale = "fr"; }},
                    ReadCase{"default_user_preferences: {locale: 1, default_home: ~}",
                             [](Config& c) {
                               // The unquoted 1 is taken as text because locale is a string field.
                               // default_home is nullable, so null clears it, which differs from
                               // the empty string in the next case.
                               c.default_user_preferences.locale = "1";
                               c.default_user_preferences.default_home.reset();
                             }},
                    ReadCase{"default_user_preferences: {default_home: ''}",
                             [](Config& c) { c.default_user_preferences.default_home = ""; }},
                    ReadCase{"default_user_preferences: {preload: ~, vr_mode: off, continue: yes}",
                             [](Config& c) {
                               // preload: ~ keeps its default, so no change is listed for it. The
                               // YAML key is continue, but the member needs the trailing
                               // underscore because continue is a C++ keyword.
                               c.default_user_preferences.vr_mode = false;
                               c.default_user_preferences.continue_ = true;
                             }},
                    ReadCase{"default_user_preferences: {speed: 1.25, volume: 150, max_results: 0}",
                             [](Config& c) {
                               // 1.25 is exact in binary, so comparing with == is sound. Reading
                               // applies no range limit here: volume 150 and max_results 0 are
                               // stored as written.
                               c.default_user_preferences.speed = 1.25f;
                               c.default_user_preferences.volume = 150;
                               c.default_user_preferences.max_results = 0;
                             }},
                    ReadCase{"default_user_preferences: {captions: [en], feed_menu: []}",
                             [](Config& c) {
                               // A list replaces the default as a whole instead of adding to it,
                               // so [en] gives one entry and [] gives none.
                               c.default_user_preferences.captions = {"en"};
                               c.default_user_preferences.feed_menu = {};
                             }},
                    ReadCase{"default_user_preferences: {Autoplay: true, theme: dark, sort: a, sort: b}",
                             [](Config& c) { c.default_user_preferences.sort = "b"; }},
                    // Unlike default_home, a null region keeps the default; no key sets a default playlist.
                    ReadCase{"default_user_preferences: {region: ~, default_playlist: IVPLx}", [](Config&) {}}));

// Each job has its own nested record, and a null at any depth tried here (jobs, one job, its
// enable) keeps the default. Job names must match exactly: refresh-channels and RefreshChannels
// are ignored as unknown keys, and so is interval inside subscribe_to_feeds.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ConfigReading,
    testing::Values(
        ReadCase{"jobs:", [](Config&) {}},
        ReadCase{"jobs: {refresh_feeds: {enable: false}}", [](Config& c) { c.jobs.refresh_feeds.enable = false; }},
        ReadCase{"jobs:\n  refresh_channels:\n  statistics_refresh: {enable: ~}", [](Config&) {}},
        ReadCase{"jobs: {refresh-channels: {enable: false}, RefreshChannels: {enable: false}}", [](Config&) {}},
        ReadCase{"jobs: {subscribe_to_feeds: {enable: false, interval: 5}}",
                 [](Config& c) { c.jobs.subscribe_to_feeds.enable = false; }}));

struct ErrorCase {
  std::string yaml;
  std::string want;  // what() of the error
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.yaml; }

class ConfigReadErrors : public testing::TestWithParam<ErrorCase> {};

// Compares the complete what() text, so rewording a message or shifting a position breaks a case.
// FAIL covers a text that reads without error; an exception of another type isn't caught here and
// fails the test through GoogleTest.
TEST_P(ConfigReadErrors, NameTheProblemAndItsPosition) {
  try {
    Config::from_yaml(GetParam().yaml);
    FAIL() << "read without error";
  } catch (const Pavona::Yaml::ParseError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().want);
  }
}

// Lines and columns count from 1 and point at the offending value: in "channel_threads: abc" the
// name takes 15 columns, then colon and space, so abc starts at 18. A field that accepts several
// types reports the whole set at the start of its value, which hides the inner cause, such as the
// missing dbname. Quoted 'false' is no Bool, and speed needs 1.0 rather than 1. A document of just
// "~" fails although an empty one gives the defaults. An alias to a record of another type is
// refused, even when both have an enable key.
INSTANTIATE_TEST_SUITE_P(
    Documents, ConfigReadErrors,
    testing::Values(
        ErrorCase{"channel_threads: abc", "Expected Int32, not \"abc\" at line 1, column 18"},
        ErrorCase{"port: 1\nchannel_threads: [1]", "Expected Int32, not sequence at line 2, column 18"},
        ErrorCase{"db: {user: u, host: h, port: 1, password: p}",
                  "Couldn't parse (DBConfig | Nil) at line 1, column 5"},
        ErrorCase{"https_only: maybe", "Couldn't parse (Bool | Nil) at line 1, column 13"},
        ErrorCase{"use_pubsub_feeds: maybe", "Couldn't parse (Bool | Int32) at line 1, column 19"},
        ErrorCase{"disable_proxy: {a: 1}", "Couldn't parse (Array(String) | Bool | Nil) at line 1, column 16"},
        ErrorCase{"https_only: *nowhere", "Error deserializing alias at line 1, column 13"},
        ErrorCase{"[1, 2]", "Expected mapping, not sequence at line 1, column 1"},
        ErrorCase{"~", "Expected mapping, not scalar at line 1, column 1"},
        ErrorCase{"? [a]\n: 1", "Expected scalar as key for mapping at line 1, column 3"},
        ErrorCase{"log_level: 5", "Expected String, not \"5\" at line 1, column 12"},
        ErrorCase{"log_level: verbose", "Unknown enum LogLevel value: \"verbose\" at line 1, column 12"},
        ErrorCase{"log_level: [a]", "Expected scalar, not sequence at line 1, column 12"},
        ErrorCase{"log_level: *x", "Error deserializing alias at line 1, column 12"},
        ErrorCase{"admins: a", "Expected sequence, not scalar at line 1, column 9"},
        ErrorCase{"channel_refresh_interval: [1]", "Expected scalar, not sequence at line 1, column 27"},
        ErrorCase{"cookies: 'a'", "Invalid cookie: a part of cookies has no '='"},
        ErrorCase{"pavona_companion: [{private_url: 'http://h:x'}]", "Invalid port in URI at line 1, column 34"},
        ErrorCase{"pavona_companion: ['']", "Expected mapping, not scalar at line 1, column 20"},
        ErrorCase{"default_user_preferences: {preload: 'false'}", "Expected Bool, not \"false\" at line 1, column 37"},
        ErrorCase{"default_user_preferences: {speed: 1}", "Expected Float32, not \"1\" at line 1, column 35"},
        ErrorCase{"default_user_preferences: {region: [a]}", "Expected String, not sequence at line 1, column 36"},
        ErrorCase{"default_user_preferences: [a]", "Expected mapping, not sequence at line 1, column 27"},
        ErrorCase{"videojs: &v {goal_buffer_length: 1}\ndefault_user_preferences: *v",
                  "Error deserializing alias at line 2, column 27"},
        ErrorCase{"jobs: [a]", "Expected mapping, not sequence at line 1, column 7"},
        ErrorCase{"jobs: {notification: ''}", "Expected mapping, not scalar at line 1, column 22"},
        ErrorCase{"jobs: {notification: {enable: 'false'}}", "Expected Bool, not \"false\" at line 1, column 31"},
        ErrorCase{"jobs: {notification: &n {enable: false}, refresh_feeds: *n}",
                  "Error deserializing alias at line 1, column 57"}));

// Calls the DBConfig reader directly because through Config the db key also accepts null, and the
// failed alternatives are then reported together as "Couldn't parse (DBConfig | Nil)" without
// naming the key.
TEST(NestedRecords, ReportAMissingRequiredKeyByNameWhereNothingSwallowsIt) {
  const auto doc = Pavona::Yaml::parse("{user: u, password: p, host: h, port: 1}");
  Pavona::Yaml::ParseContext ctx;
  try {
    Pavona::ConfigSchema::RecordKind<Pavona::DBConfig>::read(ctx, *doc.root());
    FAIL();
  } catch (const Pavona::Yaml::ParseError& e) {
    // message() holds the text without the position that what() adds.
    EXPECT_EQ(e.message(), "Missing YAML attribute: dbname");
  }
  // A null counts as missing too.
  try {
    Config::from_yaml("socket_binding: {path: /s, permissions: ~}");
    FAIL();
  } catch (const Pavona::Yaml::ParseError& e) {
    EXPECT_EQ(e.message(), "Couldn't parse (SocketBindingConfig | Nil)");
  }
}

// A list disables just the names in it, true disables both names asked about, and an unset value
// disables nothing. The last check shows that an untouched Config gives the same answer for
// "local" as one whose value was reset.
TEST(Disabled, AnswersFromTheListTheBoolOrNil) {
  Config config = Config::from_yaml("disable_proxy: [dash, local]");
  EXPECT_TRUE(config.disabled("local"));
  EXPECT_FALSE(config.disabled("downloads"));
  config.disable_proxy = Pavona::DisableProxy(true);
  EXPECT_TRUE(config.disabled("downloads"));
  EXPECT_TRUE(config.disabled("livestreams"));
  config.disable_proxy.reset();
  EXPECT_FALSE(config.disabled("local"));
  EXPECT_FALSE(Config{}.disabled("local"));
}

}  // namespace
