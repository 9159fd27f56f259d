/*
 * Hands out bytes from OpenSSL's RAND_bytes, raw or as Base64 or hexadecimal text. Both text forms
 * draw through secure_random_bytes(), so its exceptions reach their callers too.
 */
#include "server/content/users/secure_random.hpp"

#include "lib/quillon/base64.hpp"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace Pavona::Users {

std::string secure_random_bytes(std::size_t count) {
  // RAND_bytes takes its length as an int, which the cast below could not hold otherwise.
  if (count > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("RAND_bytes: too many bytes");
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("RAND_bytes: the secure random generator failed");
  return bytes;
}

std::string secure_random_token() { return Quillon::base64_url_encode(secure_random_bytes(32)); }

std::string secure_random_hex(std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string bytes = secure_random_bytes(count);
  std::string text;
  text.reserve(2 * count);
  for (char c : bytes) {
    // Where char is signed, 0xF0 would be negative and index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

}  // namespace Pavona::Users
