#pragma once
// Errors of the PostgreSQL interface. Every one is a Pg::Error, so a caller that only wants to
// know "the database said no" catches that one type.
#include <stdexcept>
#include <string>

namespace Pavona::Pg {

// A statement that PostgreSQL rejected. what() is the server's primary message; sqlstate()
// its five-character SQLSTATE code (empty for errors raised on this side).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::string sqlstate = {}, std::string detail = {}, std::string hint = {});

  const std::string& sqlstate() const { return sqlstate_; }
  const std::string& detail() const { return detail_; }
  const std::string& hint() const { return hint_; }

 private:
  std::string sqlstate_;
  std::string detail_;
  std::string hint_;
};

// No connection could be made (bad URL, refused, authentication, unknown database) or an
// open one was lost. what() is libpq's own account of the cause.
class ConnectionError : public Error {
 public:
  using Error::Error;
};

// No connection of the pool freed up within its checkout time-out ("Could not check out a
// connection in 5.0 seconds"): to its callers the database is as out of reach as when it is
// down.
class CheckoutTimeout : public ConnectionError {
 public:
  using ConnectionError::ConnectionError;
};

// A result column that cannot be read as asked: unknown or missing, NULL where a value is
// required, or of a type that does not convert. The message names the column.
class ColumnError : public Error {
 public:
  using Error::Error;
};

}  // namespace Pavona::Pg
