#pragma once
// The server's configuration: one record holding every setting, read from YAML (a file or
// the PAVONA_CONFIG text), overridden per key from PAVONA_<KEY> variables, checked, and
// written back as YAML with the same keys in the same order. Members are in declaration
// order, which is the key order of the file and the order of the overrides.
#include "server/base/config/converters.hpp"
#include "server/base/config/cookie_set.hpp"
#include "server/base/config/db_config.hpp"
#include "server/base/config/environment.hpp"
#include "server/base/config/http_proxy_config.hpp"
#include "server/base/config/jobs_config.hpp"
#include "server/base/config/log_level.hpp"
#include "server/base/config/preferences.hpp"
#include "server/base/config/socket_binding_config.hpp"
#include "server/base/web/url.hpp"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Pavona {

// `disable_proxy` when it is not nil: a list of options, or one answer for every option.
using DisableProxy = std::variant<std::vector<std::string>, bool>;

struct Config {
  // One companion service.
  struct CompanionConfig {
    Web::Url private_url;        // where the server calls the companion
    Web::Url public_url;         // where browsers reach it; empty: the server relays it
    bool builtin_proxy = false;  // the server relays it under its own path
    bool operator==(const CompanionConfig&) const = default;
  };

  // Buffer options handed to the player.
  struct VideoJSConfig {
    std::optional<std::int32_t> goal_buffer_length = 30;
    std::optional<std::int32_t> max_goal_buffer_length = 60;
    bool operator==(const VideoJSConfig&) const = default;
  };

  // The longest `channel_refresh_interval` the load accepts, a year: longer than any wait
  // between refreshes worth asking for, and far inside the range of the clock's nanoseconds.
  static constexpr std::chrono::minutes kMaxChannelRefreshInterval{60 * 24 * 365};

  std::int32_t channel_threads = 1;
  std::chrono::seconds channel_refresh_interval = std::chrono::minutes(30);
  std::int32_t feed_threads = 1;
  std::string output = "STDOUT";
  Core::LogLevel log_level = Core::LogLevel::Info;
  bool colorize_logs = false;
  std::optional<DBConfig> db;
  Web::Url database_url;
  bool full_refresh = false;
  std::optional<bool> https_only;
  std::string hmac_key;
  std::optional<std::string> domain;
  std::vector<std::string> alternative_domains;
  std::variant<bool, std::int32_t> use_pubsub_feeds = false;
  bool popular_enabled = true;
  bool captcha_enabled = true;
  bool login_enabled = true;
  bool registration_enabled = true;
  bool statistics_enabled = false;
  std::vector<std::string> admins;
  std::optional<std::int32_t> external_port;
  Preferences default_user_preferences;
  std::vector<std::string> dmca_content;
  bool check_tables = false;
  bool cache_annotations = false;
  std::optional<std::string> banner;
  std::optional<bool> hsts = true;
  std::optional<DisableProxy> disable_proxy = DisableProxy(false);
  bool enable_user_notifications = true;
  std::optional<std::string> modified_source_code_url;
  AddressFamily force_resolve = AddressFamily::Unspecified;
  std::int32_t port = 3000;
  std::string host_binding = "0.0.0.0";
  std::optional<SocketBindingConfig> socket_binding;
  // Open client connections at most; over it, new ones wait in line for the connection that has
  // gone longest without progress (idle, slow to send its request, or not reading its answer)
  // to be closed or for another to end.
  std::int32_t max_connections = 1024;
  // Seconds the line over `max_connections` may stand still before those in it are answered
  // 503 (Http::Limits::queue_timeout); 0 answers them at once.
  std::int32_t queue_timeout = 10;
  std::int32_t pool_size = 100;
  std::optional<HTTPProxyConfig> http_proxy;
  bool use_innertube_for_captions = false;
  std::vector<CompanionConfig> pavona_companion;
  std::string pavona_companion_key;
  CookieSet cookies;
  std::int32_t playlist_length_limit = 500;
  // Channels and videos one account import may ask the platform for; an import that names
  // more is refused before it changes anything.
  std::int32_t import_fetch_limit = 5000;
  // The longest body of the data-control form's uploads, in bytes; a longer one is answered
  // 413. A watch history of many years runs to tens of megabytes.
  std::int32_t max_upload_size = 128 * 1024 * 1024;
  bool disable_abusable_api = false;
  VideoJSConfig videojs;
  Jobs::JobsConfig jobs;

  // Not a key: the absolute path of the file the record was loaded from; nothing when the
  // text came from PAVONA_CONFIG or the record was built in memory.
  std::optional<std::string> loaded_from;

  // Whether media proxying is switched off for `option` ("local", "livestreams",
  // "downloads"): a Bool in `disable_proxy` answers for every option, a list answers true
  // for the options it holds, nil answers false.
  bool disabled(std::string_view option) const;

  // Reads the record from YAML by the configuration's reading rules. Throws
  // Yaml::ParseError at the offending node.
  static Config from_yaml(std::string_view text);

  // Loads the configuration, in this order:
  //  1. the text of PAVONA_CONFIG, else the file named by PAVONA_CONFIG_FILE, else
  //     "config/config.yml" (relative to the working directory), read as a Config;
  //  2. key by key in declaration order, PAVONA_<KEY> (YAML text) replaces the key's value,
  //     then a text key still holding "CHANGE_ME!!" is refused;
  //  3. companion entries need a 16-character key; those without a public address are
  //     relayed under "/companion"; without entries a warning goes to `out`;
  //  4. an empty `hmac_key` is refused;
  //  5. an empty `database_url` is formed from `db`, or refused without it;
  //  6. `socket_binding` needs a path in an existing folder and octal permissions <= 777;
  //  7. a negative `channel_refresh_interval` or `pool_size` is refused, and so are a
  //     `channel_refresh_interval` beyond kMaxChannelRefreshInterval, a `max_connections`
  //     below 1, a negative `queue_timeout` and an `http_proxy` whose port is not between 1 and 65535.
  // A refusal throws ConfigRefusal with the exact line to print (passwords in a repeated
  // value written as "***"). A file that cannot be read throws std::system_error; YAML that
  // does not read (a file longer than Yaml::kMaxTextSize among it), and a converter key's
  // variable that does not, throw Yaml::ParseError.
  static Config load(const Environment& environment, std::ostream& out);
  // The same with the process's environment and standard output.
  static Config load();

  // The YAML text of the record: one document with an explicit start marker. Throws
  // std::overflow_error when `channel_refresh_interval` has more minutes than 32 bits hold.
  std::string to_yaml() const;

  bool operator==(const Config&) const = default;
};

// The process's configuration. The first call loads it with Config::load(); a refusal or
// error of that load propagates to the caller, and a later call tries again.
Config& CONFIG();
// Replaces the process's configuration (start-up code that loaded it itself, and tests).
void set_config(Config config);

}  // namespace Pavona
