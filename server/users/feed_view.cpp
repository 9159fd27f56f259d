#include "server/users/feed_view.hpp"

#include <openssl/sha.h>

namespace Pavona {

std::string feed_view_name(std::string_view email) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(email.data()), email.size(), digest);
  std::string name = "subscriptions_";
  for (unsigned char byte : digest) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0x0F];
  }
  return name;
}

}  // namespace Pavona
