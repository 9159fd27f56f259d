/*
 * Derives the hub's secret from the server's key and signs two kinds of text: callback addresses
 * under the key itself, pushed feeds under the derived secret. Each signature is an HMAC written
 * as hexadecimal digits, so a received one can be compared as text with one computed afresh.
 */
#include "server/content/users/feed_hub_signing.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <stdexcept>

#include "server/content/users/tokens.hpp"

namespace Pavona::Users {

namespace {

// Part of the derivation: another label gives another secret, and feeds signed under the former
// one would no longer match.
constexpr std::string_view kSecretLabel = "nimbrel feed hub secret";

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be negative, and shifting it would give a negative index. Byte 0x9F becomes
    // "9f".
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

std::string hmac_sha1(std::string_view key, std::string_view text) {
  // OpenSSL takes the key's length as an int, so a longer one would be distorted by the cast
  // below.
  if (key.size() > static_cast<std::size_t>(INT_MAX)) throw std::invalid_argument("HMAC key too long");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
           text.size(), digest, &length) == nullptr)
    throw std::runtime_error("HMAC-SHA1 failed");
  // Built with its length, 20 bytes for SHA-1, because a digest may contain zero bytes.
  return {reinterpret_cast<const char*>(digest), length};
}

}  // namespace

std::string feed_hub_secret(std::string_view hmac_key) { return hex(hmac_sha256(hmac_key, kSecretLabel)); }

std::string feed_callback_signature(std::string_view hmac_key, std::string_view time, std::string_view nonce) {
  std::string text(time);
  text += ':';
  text += nonce;
  return hex(hmac_sha1(hmac_key, text));
}

std::string feed_delivery_signature(std::string_view hmac_key, std::string_view body) {
  // The key is the secret's 64 digits as text, not the 32 bytes they stand for, since that text is
  // what the hub was given.
  return hex(hmac_sha1(feed_hub_secret(hmac_key), body));
}

bool same_signature(std::string_view a, std::string_view b) {
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string feed_callback_path(std::string_view hmac_key, std::string_view time, std::string_view nonce) {
  std::string path = "/feed/webhook/v1:";
  path += time;
  path += ':';
  path += nonce;
  path += ':';
  path += feed_callback_signature(hmac_key, time, nonce);
  return path;
}

}  // namespace Pavona::Users
