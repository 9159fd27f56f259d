/*
 * Writes the names and SQL text for an account's feed view, with the e-mail entering only as its
 * SHA-256 digits. The view's name, its index and its query start from the same digest, so the
 * e-mail must be spelled identically each time.
 */
#include "server/content/users/feed_view.hpp"

#include <openssl/sha.h>

namespace Pavona {

std::string sha256_hex(std::string_view text) {
  // Lower case matters: PostgreSQL's encode(..., 'hex') yields lower-case digits, and the query
  // compares the two as text.
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  hex.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

// The full name has 14 + 64 = 78 characters, so the 63 that PostgreSQL keeps hold 49 of the
// digits.
std::string feed_view_name(std::string_view email) { return "subscriptions_" + sha256_hex(email); }

std::string legacy_feed_view_name(std::string_view email) { return "subscriptions_" + sha256_hex(email).substr(0, 8); }

std::string feed_view_index(std::string_view email) {
  return "CREATE INDEX IF NOT EXISTS feed_published_" + sha256_hex(email).substr(0, 48) + " ON " +
         feed_view_name(email) + " (published DESC)";
}

std::string feed_view_query(std::string_view email) {
  // convert_to, not a cast to bytea: the cast reads backslashes in the e-mail as escapes.
  return "SELECT cv.* FROM channel_videos cv WHERE EXISTS (SELECT subscriptions FROM users u WHERE "
         "cv.ucid = ANY (u.subscriptions) AND encode(sha256(convert_to(u.email, 'UTF8')), 'hex') = '" +
         sha256_hex(email) + "') ORDER BY published DESC";
}

}  // namespace Pavona
