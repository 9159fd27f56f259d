#pragma once
// The check value that pages attach to the companion addresses they hand to browsers, so
// that the companion can tell the address came from this server, and when.
#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::YtBackend {

// URL-safe Base64 (with "=" padding) of AES-128-ECB with PKCS#7 padding over
// "<unix seconds now>|<data>", keyed with the first 16 bytes of `pavona_companion_key`.
// Throws std::invalid_argument "Key length too short: wanted 16, got <n>" for a shorter key.
std::string pavona_companion_encrypt(std::string_view data);

// The same for a given time and key.
std::string companion_check_value(std::string_view data, std::int64_t unix_seconds, std::string_view key);

}  // namespace Pavona::YtBackend
