/*
 * Derives the name and the defining SELECT of an account's feed view from its e-mail alone, so
 * equal e-mails give the same text each time.
 */
#include "server/users/feed_view.hpp"

#include <openssl/sha.h>

namespace Pavona {

std::string feed_view_name(std::string_view email) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(email.data()), email.size(), digest);
  std::string name = "subscriptions_";
  for (unsigned char byte : digest) {
    // High half first: the byte 0xA3 is written "a3".
    name += kHex[byte >> 4];
    name += kHex[byte & 0x0F];
  }
  return name;
}

std::string feed_view_query(std::string_view email) {
  std::string query =
      "SELECT cv.* FROM channel_videos cv WHERE EXISTS (SELECT subscriptions FROM users u WHERE "
      "cv.ucid = ANY (u.subscriptions) AND u.email = E'";
  for (char c : email) {
    // Without doubling the backslash, an e-mail ending in one would escape the closing quote.
    if (c == '\\' || c == '\'') query += '\\';
    query += c;
  }
  query += "') ORDER BY published DESC";
  return query;
}

}  // namespace Pavona
