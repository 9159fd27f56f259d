#pragma once
// A database URL as the configuration gives it: postgres:// or postgresql://, with
// percent-encoded user and password and, for a UNIX socket, a percent-encoded folder as host
// or a host= query parameter. The pool's own options may ride in the query:
//   initial_pool_size          connections made when the pool opens       (1)
//   max_pool_size              connections at most, 0 for no limit         (16)
//   max_idle_pool_size         idle connections kept                       (16)
//   checkout_timeout           seconds a checkout waits, may be fractional (5.0)
//   retry_attempts             further tries to make a connection          (1)
//   retry_delay                seconds between those tries                 (1.0)
//   prepared_statements        keep statements prepared per connection     (false)
//   prepared_statements_cache  with the above: reuse them                  (true)
// They are taken out before the URL reaches libpq, which refuses parameters it does not
// know; everything else (sslmode, host, options, ...) is left for libpq.
#include "server/base/core/resource_pool.hpp"
#include "server/base/pg/connection.hpp"

#include <string>
#include <string_view>

namespace Pavona::Pg {

struct DatabaseUrl {
  ConnectionSettings connection;  // conninfo: the URL without the pool's options
  Core::PoolSettings pool;

  // Throws ConnectionError for another scheme or a pool option with a bad value, which the
  // message names with the values it takes: sizes up to 100,000, retries up to 1,000, waits
  // from 0 to 86,400 seconds.
  static DatabaseUrl parse(std::string_view url);
};

}  // namespace Pavona::Pg
