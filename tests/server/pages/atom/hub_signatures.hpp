#pragma once
// The feed hub's side of its signatures, computed here with OpenSSL as the hub computes them:
// the lower-case hexadecimal HMAC-SHA1 of a text under a key.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

namespace HubTest {

inline std::string hmac_sha1_hex(const std::string& key, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), digest, &length);
  std::string hex;
  constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace HubTest
