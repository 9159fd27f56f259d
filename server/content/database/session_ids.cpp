/*
 * Stores, finds and deletes sessions in the session_ids table, keyed by the digest of the session
 * id. Functions that take a raw id hash it before binding it, while delete_digest binds the digest
 * it is given. Changes made through the pool are wrapped in AccountChanges, by account where the
 * email is known; those on a Connection run the bare statement. The functions that hash are not
 * coroutines, so a hashing failure is thrown by the call itself and not on awaiting its task.
 */
#include "server/content/database/session_ids.hpp"

#include "server/base/pg/pool.hpp"
#include "server/content/database/account_changes.hpp"
#include "server/content/database/command.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace Pavona::Database::SessionIDs {

namespace {

// No column list is given, so the values rely on the table order id, email, issued, which is also
// the order check_integrity demands of session_ids.
constexpr std::string_view kInsert = "  INSERT INTO session_ids\n  VALUES ($1, $2, now())";
constexpr std::string_view kSelectEmail = "  SELECT email FROM session_ids\n  WHERE id = $1";
constexpr std::string_view kSelectAll =
    "  SELECT id, issued FROM session_ids\n  WHERE email = $1\n  ORDER BY issued DESC";
constexpr std::string_view kDelete = "  DELETE FROM session_ids *\n  WHERE id = $1";
// Both conditions must hold, so an id that belongs to another account matches no row.
constexpr std::string_view kDeleteOfEmail = "  DELETE FROM session_ids *\n  WHERE id = $1 AND email = $2";
constexpr std::string_view kDeleteByEmail = "  DELETE FROM session_ids *\n  WHERE email = $1";
constexpr std::string_view kDeleteOthers = "  DELETE FROM session_ids *\n  WHERE email = $1 AND id <> $2";

// Reads by position, id from column 0 and issued from column 1, so it fits only the column order
// of kSelectAll.
Core::Task<std::vector<Session>> sessions(Core::Task<Pg::Result> query) {
  Pg::Result result = co_await std::move(query);
  std::vector<Session> list;
  list.reserve(static_cast<std::size_t>(result.size()));
  for (Pg::Row row : result) list.push_back({row.get<std::string>(0), row.get<Time>(1)});
  co_return list;
}

}  // namespace

std::string digest(std::string_view sid) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(sid.data(), sid.size(), bytes, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(std::size_t{2} * length);
  // Each byte gives two digits, high half first: 0xA7 becomes "a7". SHA-256 yields 32 bytes, hence
  // 64 digits.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0xF];
  }
  return hex;
}

bool is_digest(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Core::Task<void> insert(Pg::Pool& db, std::string_view sid, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kInsert, digest(sid), email)));
}

Core::Task<void> insert(Pg::Connection& db, std::string_view sid, std::string_view email) {
  return completed(db.exec(kInsert, digest(sid), email));
}

Core::Task<std::optional<std::string>> select_email(Pg::Pool& db, std::string_view sid) {
  return text_or_none(db.query(kSelectEmail, digest(sid)));
}

Core::Task<std::vector<Session>> select_all(Pg::Pool& db, std::string_view email) {
  return sessions(db.query(kSelectAll, email));
}

// The owner is not known here: every account's kept values end.
Core::Task<void> delete_(Pg::Pool& db, std::string_view sid) {
  return AccountChanges::changing_all(completed(db.exec(kDelete, digest(sid))));
}

Core::Task<void> delete_(Pg::Pool& db, std::string_view sid, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kDeleteOfEmail, digest(sid), email)));
}

// The parameter hides the function digest() here. The text is bound as it is, since hashing a
// stored digest again would match no row.
Core::Task<void> delete_digest(Pg::Pool& db, std::string_view digest, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kDeleteOfEmail, digest, email)));
}

Core::Task<void> delete_by_email(Pg::Pool& db, std::string_view email) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kDeleteByEmail, email)));
}

Core::Task<void> delete_by_email(Pg::Connection& db, std::string_view email) {
  return completed(db.exec(kDeleteByEmail, email));
}

// If kept_sid is not a session of this email, all of the email's sessions are deleted.
Core::Task<void> delete_others(Pg::Pool& db, std::string_view email, std::string_view kept_sid) {
  return AccountChanges::changing(std::string(email), completed(db.exec(kDeleteOthers, email, digest(kept_sid))));
}

}  // namespace Pavona::Database::SessionIDs
