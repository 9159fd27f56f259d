#include "server/base/config/config.hpp"

#include "server/base/yaml/document.hpp"
#include "server/base/yaml/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using Pavona::Config;

// Every key in declaration order; nil members left out, defaults written.
constexpr std::string_view kDefaultText =
    "---\n"
    "channel_threads: 1\n"
    "channel_refresh_interval: 30\n"
    "feed_threads: 1\n"
    "output: STDOUT\n"
    "log_level: info\n"
    "colorize_logs: false\n"
    "database_url: \"\"\n"
    "full_refresh: false\n"
    "hmac_key: \"\"\n"
    "alternative_domains: []\n"
    "use_pubsub_feeds: false\n"
    "popular_enabled: true\n"
    "captcha_enabled: true\n"
    "login_enabled: true\n"
    "registration_enabled: true\n"
    "statistics_enabled: false\n"
    "admins: []\n"
    "default_user_preferences:\n"
    "  annotations: false\n"
    "  annotations_subscribed: false\n"
    "  preload: true\n"
    "  autoplay: false\n"
    "  captions:\n"
    "  - \"\"\n"
    "  - \"\"\n"
    "  - \"\"\n"
    "  comments:\n"
    "  - youtube\n"
    "  - \"\"\n"
    "  continue: false\n"
    "  continue_autoplay: true\n"
    "  dark_mode: \"\"\n"
    "  latest_only: false\n"
    "  listen: false\n"
    "  local: false\n"
    "  locale: en-US\n"
    "  watch_history: true\n"
    "  max_results: 40\n"
    "  notifications_only: false\n"
    "  player_style: pavona\n"
    "  quality: dash\n"
    "  quality_dash: auto\n"
    "  default_home: Popular\n"
    "  feed_menu:\n"
    "  - Popular\n"
    "  - Trending\n"
    "  - Subscriptions\n"
    "  - Playlists\n"
    "  automatic_instance_redirect: false\n"
    "  region: US\n"
    "  related_videos: true\n"
    "  sort: published\n"
    "  speed: 1.0\n"
    "  thin_mode: false\n"
    "  unseen_only: false\n"
    "  video_loop: false\n"
    "  extend_desc: false\n"
    "  volume: 100\n"
    "  vr_mode: true\n"
    "  show_nick: true\n"
    "  save_player_pos: false\n"
    "  search_privacy: false\n"
    "dmca_content: []\n"
    "check_tables: false\n"
    "cache_annotations: false\n"
    "hsts: true\n"
    "disable_proxy: false\n"
    "enable_user_notifications: true\n"
    "force_resolve:\n"
    "port: 3000\n"
    "host_binding: 0.0.0.0\n"
    "max_connections: 1024\n"
    "queue_timeout: 10\n"
    "pool_size: 100\n"
    "use_innertube_for_captions: false\n"
    "pavona_companion: []\n"
    "pavona_companion_key: \"\"\n"
    "cookies: \"\"\n"
    "playlist_length_limit: 500\n"
    "import_fetch_limit: 5000\n"
    "max_upload_size: 134217728\n"
    "disable_abusable_api: false\n"
    "videojs:\n"
    "  goal_buffer_length: 30\n"
    "  max_goal_buffer_length: 60\n"
    "jobs:\n"
    "  clear_expired_items:\n"
    "    enable: true\n"
    "  instance_list_refresh:\n"
    "    enable: true\n"
    "  notification:\n"
    "    enable: true\n"
    "  pull_popular_videos:\n"
    "    enable: true\n"
    "  refresh_channels:\n"
    "    enable: true\n"
    "  refresh_feeds:\n"
    "    enable: true\n"
    "  statistics_refresh:\n"
    "    enable: true\n"
    "  subscribe_to_feeds:\n"
    "    enable: true\n";

TEST(ConfigWriter, WritesTheDefaultRecordWithEveryKeyInOrder) { EXPECT_EQ(Config{}.to_yaml(), kDefaultText); }

Config every_field_set() {
  Config c;
  c.channel_threads = 4;
  c.channel_refresh_interval = 90min;
  c.feed_threads = -2;
  c.output = "logs/server.log";
  c.log_level = Pavona::Core::LogLevel::Off;
  c.colorize_logs = true;
  c.db = Pavona::DBConfig{"nimbrel", "true", "::1", 5432, "pavona"};
  c.database_url = Pavona::Web::Url::parse("postgres://nimbrel:p%40ss@localhost:5432/pavona");
  c.full_refresh = true;
  c.https_only = false;
  c.hmac_key = "0123";
  c.domain = "\xC3\xA9xample.org";
  c.alternative_domains = {"a.example", "null", ""};
  c.use_pubsub_feeds = 3;
  c.popular_enabled = false;
  c.captcha_enabled = false;
  c.login_enabled = false;
  c.registration_enabled = false;
  c.statistics_enabled = true;
  c.admins = {"root", "yes"};
  c.external_port = 443;
  auto& p = c.default_user_preferences;
  p.annotations = p.annotations_subscribed = p.autoplay = p.continue_ = true;
  p.preload = p.continue_autoplay = p.watch_history = p.related_videos = false;
  p.captions = {"English", "", "2001-12-14"};
  p.comments = {"reddit"};
  p.dark_mode = "dark";
  p.latest_only = p.listen = p.local = p.notifications_only = true;
  p.locale = "fr";
  p.max_results = 0;
  p.player_style = "youtube";
  p.quality = "hd720";
  p.quality_dash = "1080p";
  p.default_home = "";
  p.feed_menu = {};
  p.automatic_instance_redirect = p.thin_mode = p.unseen_only = p.video_loop = true;
  p.region = "NO";
  p.sort = "channel name - reverse";
  p.speed = 1.25f;
  p.extend_desc = p.save_player_pos = p.search_privacy = true;
  p.volume = 150;
  p.vr_mode = p.show_nick = false;
  c.dmca_content = {"dQw4w9WgXcQ"};
  c.check_tables = true;
  c.cache_annotations = true;
  c.banner = "<b>Hello: world</b>\nsecond line";
  c.hsts = false;
  c.disable_proxy = Pavona::DisableProxy(std::vector<std::string>{"local", "downloads"});
  c.enable_user_notifications = false;
  c.modified_source_code_url = "https://code.example/fork";
  c.force_resolve = Pavona::AddressFamily::IPv6;
  c.port = 38473;
  c.host_binding = "127.0.0.1";
  c.socket_binding = Pavona::SocketBindingConfig{"/run/s.sock", "0777"};
  c.max_connections = 64;
  c.queue_timeout = 3;
  c.pool_size = 7;
  c.http_proxy = Pavona::HTTPProxyConfig{"socks5", "user", "on", "proxy", 1080};
  c.use_innertube_for_captions = true;
  Config::CompanionConfig companion;
  companion.private_url = Pavona::Web::Url::parse("http://127.0.0.1:38475");
  companion.public_url = Pavona::Web::Url::parse("/companion");
  companion.builtin_proxy = true;
  c.pavona_companion = {companion, Config::CompanionConfig{}};
  c.pavona_companion_key = "abcdefghijklmnop";
  c.cookies.add({"PREF", "f6=40000000"});
  c.cookies.add({"SOCS", "CAI"});
  c.playlist_length_limit = 1000;
  c.import_fetch_limit = 20;
  c.max_upload_size = 4096;
  c.disable_abusable_api = true;
  c.videojs.goal_buffer_length = 1;
  c.videojs.max_goal_buffer_length = 2;
  auto& j = c.jobs;
  j.clear_expired_items.enable = j.notification.enable = j.refresh_feeds.enable = false;
  j.subscribe_to_feeds.enable = false;
  return c;
}

TEST(ConfigWriter, ReadsBackTheSameRecord) {
  for (const Config& record : {Config{}, every_field_set()}) {
    const std::string text = record.to_yaml();
    const Config back = Config::from_yaml(text);
    EXPECT_EQ(back.to_yaml(), text);
    EXPECT_TRUE(back == record) << text;
  }
}

TEST(ConfigWriter, LeavesOutNilMembersWhichReadBackAsTheirDefaults) {
  Config record;
  record.hsts.reset();
  record.disable_proxy.reset();
  record.default_user_preferences.default_home.reset();
  record.videojs.goal_buffer_length.reset();
  record.videojs.max_goal_buffer_length.reset();
  record.http_proxy = Pavona::HTTPProxyConfig{"http", {}, {}, "p", 1};
  const std::string text = record.to_yaml();
  for (const char* key : {"hsts:", "disable_proxy:", "default_home:", "goal_buffer_length:", "https_only:", "db:",
                          "  user:", "  password:"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_NE(text.find("videojs: {}"), std::string::npos) << text;
  Config want;
  want.http_proxy = record.http_proxy;
  EXPECT_TRUE(Config::from_yaml(text) == want) << text;
}

struct LineCase {
  std::function<void(Config&)> change;
  std::string line;  // a line the text holds
};

class ConfigWriterValues : public testing::TestWithParam<LineCase> {};

TEST_P(ConfigWriterValues, WriteEachKindInItsForm) {
  Config record;
  GetParam().change(record);
  const std::string text = record.to_yaml();
  EXPECT_NE(text.find("\n" + GetParam().line + "\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConfigWriterValues,
    testing::Values(
        LineCase{[](Config& c) { c.hmac_key = "123"; }, "hmac_key: \"123\""},
        LineCase{[](Config& c) { c.hmac_key = "true"; }, "hmac_key: \"true\""},
        LineCase{[](Config& c) { c.hmac_key = "s3cr3t"; }, "hmac_key: s3cr3t"},
        LineCase{[](Config& c) { c.output = "~"; }, "output: \"~\""}, LineCase{[](Config&) {}, "  dark_mode: \"\""},
        LineCase{[](Config&) {}, "admins: []"}, LineCase{[](Config& c) { c.admins = {"root"}; }, "admins:\n- root"},
        LineCase{[](Config& c) {
                   c.cookies.add({"a", "1"});
                   c.cookies.add({"b", "2"});
                 },
                 "cookies: a=1; b=2"},
        LineCase{[](Config&) {}, "force_resolve:"},
        LineCase{[](Config& c) { c.force_resolve = Pavona::AddressFamily::IPv4; }, "force_resolve: ipv4"},
        LineCase{[](Config& c) { c.channel_refresh_interval = 2h; }, "channel_refresh_interval: 120"},
        LineCase{[](Config& c) { c.channel_refresh_interval = 119s; }, "channel_refresh_interval: 1"},
        LineCase{[](Config& c) { c.log_level = Pavona::Core::LogLevel::Debug; }, "log_level: debug"},
        LineCase{[](Config& c) { c.log_level = Pavona::Core::LogLevel::Off; }, "log_level: \"off\""},
        LineCase{[](Config& c) { c.default_user_preferences.speed = 1.0f; }, "  speed: 1.0"},
        LineCase{[](Config& c) { c.default_user_preferences.speed = 0.1f; }, "  speed: 0.1"},
        LineCase{[](Config& c) { c.default_user_preferences.speed = std::numeric_limits<float>::infinity(); },
                 "  speed: .inf"},
        LineCase{[](Config& c) { c.use_pubsub_feeds = 2; }, "use_pubsub_feeds: 2"},
        LineCase{[](Config& c) { c.disable_proxy = Pavona::DisableProxy(true); }, "disable_proxy: true"},
        LineCase{[](Config& c) { c.database_url = Pavona::Web::Url::parse("HTTP://DB.Example:80/a/./b/../c"); },
                 "database_url: http://db.example/a/c"},
        LineCase{[](Config& c) {
                   c.db = Pavona::DBConfig{"u", "p", "h", 1, "d"};
                   c.database_url = Pavona::Web::Url::parse("postgres://u:p@h:1/d");
                 },
                 "db:\n  user: u\n  password: p\n  host: h\n  port: 1\n  dbname: d\n"
                 "database_url: postgres://u:p@h:1/d"},
        LineCase{[](Config& c) {
                   Config::CompanionConfig entry;
                   entry.private_url = Pavona::Web::Url::parse("http://c:8282");
                   entry.public_url = Pavona::Web::Url::parse("/companion");
                   entry.builtin_proxy = true;
                   c.pavona_companion = {entry};
                 },
                 "pavona_companion:\n- private_url: http://c:8282\n  public_url: /companion\n"
                 "  builtin_proxy: true"}));

TEST(ConfigWriter, SpeedsReadBackAsTheSameSinglePrecisionValue) {
  for (float speed : {0.25f, 1.75f, 1e20f, 3.4e38f, 1e-7f, -0.0f, -std::numeric_limits<float>::infinity()}) {
    Config record;
    record.default_user_preferences.speed = speed;
    EXPECT_EQ(Config::from_yaml(record.to_yaml()).default_user_preferences.speed, speed);
  }
  Config record;
  record.default_user_preferences.speed = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(Config::from_yaml(record.to_yaml()).default_user_preferences.speed));
}

TEST(ConfigWriter, RefusesADurationBeyondThirtyTwoBitsOfMinutes) {
  Config record;
  record.channel_refresh_interval = std::chrono::seconds(60LL * (1LL << 31));
  EXPECT_THROW(record.to_yaml(), std::overflow_error);
}

}  // namespace
