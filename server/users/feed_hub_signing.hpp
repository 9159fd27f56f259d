#pragma once
// The values by which the feed hub and this server know each other. The hub never sees the
// server's HMAC key: it gets a secret derived from the key for this purpose alone, with which
// it signs the feeds it pushes; the address the hub calls back carries a signature of its own
// time and nonce under the key.
#include <string>
#include <string_view>

namespace Pavona::Users {

// The secret handed to the hub as "hub.secret", and the key under which a pushed feed's
// signature is checked: HMAC-SHA256 of the fixed label "nimbrel feed hub secret" under
// `hmac_key`, as 64 lower-case hexadecimal digits. Throws std::invalid_argument for a key
// longer than OpenSSL takes.
std::string feed_hub_secret(std::string_view hmac_key);

// The signature of a callback address: HMAC-SHA1 of `time` + ":" + `nonce` under `hmac_key`,
// as 40 lower-case hexadecimal digits.
std::string feed_callback_signature(std::string_view hmac_key, std::string_view time, std::string_view nonce);

// The path of the callback address for `time` (seconds since 1970 in decimal) and `nonce`:
// "/feed/webhook/v1:" + time + ":" + nonce + ":" + the signature.
std::string feed_callback_path(std::string_view hmac_key, std::string_view time, std::string_view nonce);

}  // namespace Pavona::Users
