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

// The signature the hub puts on a pushed feed ("X-Hub-Signature" after "sha1="): HMAC-SHA1 of
// `body` under feed_hub_secret(`hmac_key`), as 40 lower-case hexadecimal digits.
std::string feed_delivery_signature(std::string_view hmac_key, std::string_view body);

// Whether two signatures are the same text, in a time that does not depend on where they
// differ (only on their length).
bool same_signature(std::string_view a, std::string_view b);

// The path of the callback address for `time` (seconds since 1970 in decimal) and `nonce`:
// "/feed/webhook/v1:" + time + ":" + nonce + ":" + the signature.
std::string feed_callback_path(std::string_view hmac_key, std::string_view time, std::string_view nonce);

}  // namespace Pavona::Users
