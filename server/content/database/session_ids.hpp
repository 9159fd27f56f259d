#pragma once
// Statements on `session_ids`: the sessions of signed-in visitors and the API tokens granted
// to accounts. A session id is the value of the SID cookie and the `session` of the tokens
// signed for it. The table holds only the digest of each id (digest()), so that reading the
// table does not hand out working sessions; every statement here that takes a session id
// digests it itself. A statement that PostgreSQL rejects throws Pg::Error.
#include "server/base/core/task.hpp"
#include "server/base/records/time.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Pg {
class Pool;
class Connection;
}  // namespace Pavona::Pg

namespace Pavona::Database::SessionIDs {

struct Session {
  std::string session;  // the digest of the session id
  Time issued;
  bool operator==(const Session&) const = default;
};

// The stored form of a session id: its SHA-256 digest in 64 lower-case hexadecimal digits.
std::string digest(std::string_view sid);
// Whether `text` has the form digest() gives (64 lower-case hexadecimal digits). No session id
// the server makes has that form.
bool is_digest(std::string_view text);

// Records a session of `email`, issued now. The forms over a Pg::Connection run on that
// connection (inside its transaction), whose caller reports the change to AccountChanges
// (account_changes.hpp) once it committed; the others report their own.
Core::Task<void> insert(Pg::Pool& db, std::string_view sid, std::string_view email);
Core::Task<void> insert(Pg::Connection& db, std::string_view sid, std::string_view email);
// The owner of the session, or nothing for an unknown id.
Core::Task<std::optional<std::string>> select_email(Pg::Pool& db, std::string_view sid);
// Every session of `email`, newest first.
Core::Task<std::vector<Session>> select_all(Pg::Pool& db, std::string_view email);

Core::Task<void> delete_(Pg::Pool& db, std::string_view sid);
// Only when the session belongs to `email`.
Core::Task<void> delete_(Pg::Pool& db, std::string_view sid, std::string_view email);
// The same for a session named by its digest, as select_all lists it.
Core::Task<void> delete_digest(Pg::Pool& db, std::string_view digest, std::string_view email);
// Every session of `email`.
Core::Task<void> delete_by_email(Pg::Pool& db, std::string_view email);
Core::Task<void> delete_by_email(Pg::Connection& db, std::string_view email);
// Every session of `email` but `kept_sid`.
Core::Task<void> delete_others(Pg::Pool& db, std::string_view email, std::string_view kept_sid);

}  // namespace Pavona::Database::SessionIDs
