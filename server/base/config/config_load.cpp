// Config::load: where the text comes from, the per-key overrides and the checks, in the
// order the server has always applied them; the first refusal ends the load.
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/config/config_refusal.hpp"
#include "server/base/config/constants.hpp"
#include "server/base/config/record_fields.hpp"
#include "server/base/config/redaction.hpp"
#include "server/base/yaml/document.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

namespace Pavona {
namespace {

namespace fs = std::filesystem;
using ConfigSchema::RecordTraits;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::system_error(errno, std::generic_category(), "Unable to open the configuration file '" + path + "'");
  }
  // One byte more than the parser takes, so that it refuses a longer file; reading stops
  // there, so that a path such as /dev/zero ends too.
  std::string text(Yaml::kMaxTextSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with the end-of-file and fail bits set, which is
  // the normal case; only the bad bit means a real read error.
  if (in.bad()) {
    throw std::system_error(errno, std::generic_category(), "Unable to read the configuration file '" + path + "'");
  }
  // Cuts off the unused zero bytes, so an empty file gives an empty text.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters only, whatever the locale: "hmac_key" becomes "HMAC_KEY".
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The value of one of the keys that must not keep the placeholder; null for other keys
// and for nil.
const std::string* text_value(const Config& config, std::string_view key) {
  if (key == "output") return &config.output;
  if (key == "hmac_key") return &config.hmac_key;
  if (key == "host_binding") return &config.host_binding;
  if (key == "pavona_companion_key") return &config.pavona_companion_key;
  const std::optional<std::string>* optional = nullptr;
  if (key == "domain") optional = &config.domain;
  if (key == "banner") optional = &config.banner;
  if (key == "modified_source_code_url") optional = &config.modified_source_code_url;
  // Null has two causes here: `optional` was never set because the key is not in the list, or the
  // setting itself is nil. Otherwise the pointer leads into `config`, so it sees the value as it
  // stands after an override.
  return optional && *optional ? &**optional : nullptr;
}

// Being noreturn, it lets the code after a check rely on it: load() dereferences `config.db` right
// after refusing a missing one.
[[noreturn]] void refuse(const std::string& line) { throw ConfigRefusal(line); }

void refuse_placeholder(std::string_view key) {
  refuse("Config: The value of '" + std::string(key) + "' needs to be changed!!");
}

void apply_overrides(Config& config, const Environment& environment) {
  for (const auto& field : RecordTraits<Config>::fields()) {
    const std::string variable = std::string(kConfigKeyPrefix) + upper(field.key);
    if (const std::optional<std::string> text = environment(variable)) {
      // Converter fields report a bad text by throwing, the others by returning false. The
      // variable's name is put in front of the thrown message because the mark gives only a
      // position inside that variable's text.
      if (field.converter) {
        try {
          field.read_text(*text, config);
        } catch (const Yaml::ParseError& e) {
          throw Yaml::ParseError(variable + ": " + e.message(), e.mark());
        }
      } else if (!field.read_text(*text, config)) {
        refuse("Config." + std::string(field.key) + " failed to parse " + redact_config_text(field.key, *text) +
               " as " + field.type_text);
      }
    }
    // Runs for a key without a variable too, so a placeholder left in the file is caught. It comes
    // after the override, so a file that still holds the placeholder passes when the variable
    // supplies a real value.
    const std::string* value = text_value(config, field.key);
    if (value && *value == kPlaceholderValue) refuse_placeholder(field.key);
  }
}

// Characters as UTF-8 decodes them; a byte that starts no valid sequence counts as one.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length: 0xC3 shifted right by 5 is 0x6, so two bytes
    // are expected. A stray continuation byte such as 0x82 matches no case and counts alone.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    for (std::size_t k = 1; k < length; ++k) {
      // When the sequence is cut short, only its first byte is consumed and the next one is looked
      // at afresh. A text ending in E2 82 expects three bytes, finds two, and counts as 2
      // characters.
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    i += length;
  }
  return count;
}

void complete_companions(Config& config, std::ostream& out) {
  // Without entries the key is not checked at all, and the load goes on after the warning.
  if (config.pavona_companion.empty()) {
    out << "WARNING: Pavona companion is required to view and playback videos. For more "
           "information see "
        << Addresses::kCompanionInstallationDocsUrl << "\n";
    return;
  }
  const std::string& key = config.pavona_companion_key;
  if (key.empty()) refuse("Config: Please configure a key if you are using pavona companion.");
  if (key == kPlaceholderValue) refuse_placeholder("pavona_companion_key");
  // Counts characters, not bytes: sixteen two-byte letters are 32 bytes long and still pass.
  if (character_count(key) != kCompanionKeyLength)
    refuse("Config: The value of 'pavona_companion_key' needs to be a size of 16 characters.");
  for (Config::CompanionConfig& companion : config.pavona_companion) {
    // An entry with its own public address keeps it, and its `builtin_proxy` stays as it was read.
    if (!companion.public_url.text().empty()) continue;
    companion.public_url = Web::Url::parse(kBuiltinCompanionPath);
    companion.builtin_proxy = true;
  }
}

Web::Url database_url_of(const DBConfig& db) {
  Web::Url uri;
  uri.scheme = "postgres";
  // Encoding keeps characters that separate the parts of an address from being taken as such: the
  // "@" in a password "p@ss" is written as "%40" and does not end the user part.
  uri.user = Percent::encode(db.user, Percent::kUserinfo);
  uri.password = Percent::encode(db.password, Percent::kUserinfo);
  // A colon in the host can only be part of an IPv6 address, which needs brackets so that its
  // colons are not read as the start of the port: "::1" becomes "[::1]", while "[::1]" is left
  // alone.
  const bool bare_ipv6 = db.host.find(':') != std::string::npos && !db.host.starts_with("[");
  uri.host = bare_ipv6 ? "[" + db.host + "]" : db.host;
  uri.port = db.port;
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  uri.path = "/" + Percent::encode(db.dbname, Percent::kUserinfo);
#pragma GCC diagnostic pop
  return uri;
}

// The path without its last component, as the system names the folder a file is in.
std::string folder_of(const std::string& path) {
  // "/run/app.sock" gives "/run", "/app.sock" gives "/", and "app.sock" gives ".", the working
  // directory.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Octal digits with an optional sign and surrounding blanks; nothing for anything else.
std::optional<long> octal(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A sign with nothing after it is refused here. Twelve octal digits, leading zeros included,
  // stay below 2 to the power of 36, so the sum below cannot overflow a 64-bit long.
  if (text.empty() || text.size() > 12) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    // For "660" the value goes 6, 54, 432, which is octal 660.
    value = value * 8 + (c - '0');
  }
  return negative ? -value : value;
}

void check_socket(const SocketBindingConfig& binding) {
  const std::string& path = binding.path;
  std::error_code ignored;
  // The trailing slash is tested as text because a folder that does not exist would pass the
  // second test. With an error code, is_directory answers false instead of throwing, so a socket
  // file not created yet is accepted.
  if (path.ends_with("/") || fs::is_directory(path, ignored))
    refuse("Config: The socket path " + path + " must not be a directory!");
  if (!fs::is_directory(folder_of(path), ignored))
    refuse("Config: Socket directory " + path + " does not exist or is not a directory!");
  const std::optional<long> mode = octal(binding.permissions);
  // 0777 is an octal literal, 511 in decimal: "777" passes, "1000" gives 512 and is refused. A
  // negative number parses but is refused with the same line.
  if (!mode || *mode < 0 || *mode > 0777) refuse("Config: Socket permissions must be an octal between 0 and 777!");
}

// Values of the right type that no setting can have.
void check_ranges(const Config& config) {
  if (config.channel_refresh_interval.count() < 0) refuse("Config: 'channel_refresh_interval' can't be negative");
  // The comparison converts units: the limit of 525600 minutes equals 31536000 seconds, which is
  // still accepted, and one second more is refused.
  if (config.channel_refresh_interval > Config::kMaxChannelRefreshInterval)
    refuse("Config: 'channel_refresh_interval' can't be more than " +
           std::to_string(Config::kMaxChannelRefreshInterval.count()) + " minutes");
  if (config.pool_size < 0) refuse("Config: 'pool_size' can't be negative");
  if (config.max_connections < 1) refuse("Config: 'max_connections' must be at least 1");
  if (config.queue_timeout < 0) refuse("Config: 'queue_timeout' can't be negative");
  // The port is checked only when a proxy is configured.
  if (config.http_proxy && (config.http_proxy->port < 1 || config.http_proxy->port > 65535))
    refuse("Config: 'http_proxy.port' must be between 1 and 65535");
}

}  // namespace

Config Config::load(const Environment& environment, std::ostream& out) {
  const std::string path = environment(kConfigFileVariable).value_or(std::string(kDefaultConfigPath));
  std::optional<std::string> loaded_from;
  std::string text;
  // The inline text wins over a file, which is then not opened, and `loaded_from` stays empty.
  if (std::optional<std::string> inline_text = environment(kConfigTextVariable)) {
    text = std::move(*inline_text);
  } else {
    text = read_file(path);
    // Made absolute now, so that a later change of the working directory does not alter which file
    // it names.
    loaded_from = fs::absolute(path).string();
  }

  Config config = from_yaml(text);
  config.loaded_from = std::move(loaded_from);
  // The overrides come before the checks below, so that values from variables are checked like
  // those from the file and can also supply what the file lacks.
  apply_overrides(config, environment);
  complete_companions(config, out);
  if (config.hmac_key.empty()) refuse("Config: 'hmac_key' is required/can't be empty");
  // An address that was given wins, and `db` is then not used. Otherwise the address is formed
  // from `db` as the overrides left it.
  if (config.database_url.text().empty()) {
    if (!config.db) refuse("Config: Either database_url or db.* is required");
    config.database_url = database_url_of(*config.db);
  }
  if (config.socket_binding) check_socket(*config.socket_binding);
  check_ranges(config);
  return config;
}

}  // namespace Pavona
