#pragma once
// Keeps secrets out of the lines that repeat a refused configuration value.
#include <string>
#include <string_view>

namespace Pavona {

// `text`, the value given for configuration key `key`, as a message may show it. The values
// of `hmac_key` and `pavona_companion_key` become "***" whole. Elsewhere the value of every
// "password" key becomes "***", and so does the password of every URL ("user:***@host").
// A text of `db`, `http_proxy`, `database_url` or `pavona_companion` that is not readable
// YAML, so that its password cannot be found, becomes "***" whole.
std::string redact_config_text(std::string_view key, std::string_view text);

// `text` with the password of every URL in it written as "***".
std::string redact_url_passwords(std::string_view text);

}  // namespace Pavona
