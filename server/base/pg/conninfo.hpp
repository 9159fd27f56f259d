#pragma once
// The keyword/value list handed to libpq for one connection: the caller's connection string
// taken apart by libpq, plus the session settings every connection of this interface uses
// (UTF-8, ISO dates, UTC), which the readers of results rely on.
#include "server/base/core/task.hpp"
#include "server/base/pg/conninfo_secrets.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Pavona::Pg {

class ConnectParams {
 public:
  // Throws ConnectionError with libpq's reason, its secrets redacted, when the string does
  // not parse.
  explicit ConnectParams(const std::string& conninfo);

  // Null-terminated arrays for PQconnectStartParams; valid while this object lives.
  const char* const* keywords() const { return keyword_ptrs_.data(); }
  const char* const* values() const { return value_ptrs_.data(); }
  // The string's own connect_timeout, when it sets a positive one.
  std::optional<Core::Duration> connect_timeout() const { return connect_timeout_; }
  // The string's secrets, the password libpq read from it included.
  const ConninfoSecrets& secrets() const { return secrets_; }

 private:
  void add(std::string keyword, std::string value);

  std::vector<std::string> keywords_;
  std::vector<std::string> values_;
  std::vector<const char*> keyword_ptrs_;
  std::vector<const char*> value_ptrs_;
  std::optional<Core::Duration> connect_timeout_;
  ConninfoSecrets secrets_;
};

}  // namespace Pavona::Pg
