#pragma once
// Statements on `nonces`: the one-time values of single-use signed tokens. A nonce is valid
// while its expiry lies in the future; a used one is set to expire in the past. A statement
// that PostgreSQL rejects throws Pg::Error.
#include "server/base/core/task.hpp"
#include "server/base/records/time.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Database::Nonces {

struct Nonce {
  std::string nonce;  // 32 lower-case hexadecimal digits
  Time expire;
  bool operator==(const Nonce&) const = default;
};

// Registers a nonce; one that exists already is left as it is.
Core::Task<void> insert(Pg::Pool& db, std::string_view nonce, Time expire);
// The nonce's row, or nothing; Pg::Error "more than one row" for several.
Core::Task<std::optional<Nonce>> select(Pg::Pool& db, std::string_view nonce);
// Marks the nonce used: its expiry becomes 1990-01-01 00:00:00 UTC.
Core::Task<void> update_set_expired(Pg::Pool& db, std::string_view nonce);
// Uses the nonce up when it exists and expires after `now`, in one statement, so that of two
// requests racing with the same nonce only one gets true. False for an unknown, expired or
// used nonce.
Core::Task<bool> use_up(Pg::Pool& db, std::string_view nonce, Time now);
// Removes every nonce whose expiry has passed, used ones included.
Core::Task<void> delete_expired(Pg::Pool& db);

}  // namespace Pavona::Database::Nonces
