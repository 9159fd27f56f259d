#pragma once
// Values nobody may guess: session ids, feed tokens, nonces and password salts, all drawn from
// OpenSSL's cryptographically secure generator. Each throws std::runtime_error when the
// generator cannot deliver.
#include <cstddef>
#include <string>

namespace Pavona::Users {

std::string secure_random_bytes(std::size_t count);

// 32 random bytes as URL-safe Base64 with "=" padding: 44 characters, all of them allowed in
// a cookie value. The form of session ids and feed tokens.
std::string secure_random_token();

// `count` random bytes as 2 × `count` lower-case hexadecimal digits.
std::string secure_random_hex(std::size_t count);

}  // namespace Pavona::Users
