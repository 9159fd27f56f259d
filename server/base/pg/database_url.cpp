/*
 * Splits a database URL into the connection string for libpq and the settings of the pool. Each
 * query field is percent-decoded to see whether its key is one of the pool's options. Those are
 * checked by the value readers below and stored, while the other fields keep their original text
 * and are put back in their old order. A value that a reader refuses ends the parse with a
 * ConnectionError, so no half-filled DatabaseUrl is returned.
 */
#include "server/base/pg/database_url.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/pg/error.hpp"

#include <charconv>
#include <optional>
#include <vector>

namespace Pavona::Pg {

namespace {

// Bounds of the options, far beyond any setting in use. A day is longer than any wait worth
// asking for, and keeps a deadline of now plus the wait far from the clock's range.
constexpr double kMaxSeconds = 24 * 60 * 60;
constexpr std::size_t kMaxPoolSize = 100'000;
// Small enough that parse can cast the count to int without loss.
constexpr std::size_t kMaxRetryAttempts = 1'000;

[[noreturn]] void bad_value(const std::string& key, const std::string& value, const std::string& wanted) {
  throw ConnectionError("Invalid value for " + key + " in the database URL: '" + value + "' (" + wanted + ")");
}

// The whole text must be digits: an empty value, "-1" and "5x" are refused, as is a number above
// `max`. With a `max` of 100,000, "100000" passes and "100001" does not.
std::size_t count_value(const std::string& key, const std::string& value, std::size_t max) {
  std::size_t out = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (ec != std::errc() || end != value.data() + value.size() || out > max)
    bad_value(key, value, "a whole number from 0 to " + std::to_string(max));
  return out;
}

// Fractions are read too: "0.25" becomes 250 milliseconds, cut to the tick of Core::Duration. An
// infinity fails the upper bound.
Core::Duration seconds_value(const std::string& key, const std::string& value) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The negated test also refuses NaN, which compares false with everything.
  if (ec != std::errc() || end != value.data() + value.size() || !(seconds >= 0 && seconds <= kMaxSeconds))
    bad_value(key, value, "seconds from 0 to " + std::to_string(static_cast<int>(kMaxSeconds)));
  return std::chrono::duration_cast<Core::Duration>(std::chrono::duration<double>(seconds));
}

// The match is exact, so "TRUE" and an empty value are refused.
bool flag_value(const std::string& key, const std::string& value) {
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  bad_value(key, value, "true, false, 1 or 0");
}

}  // namespace

DatabaseUrl DatabaseUrl::parse(std::string_view url) {
  if (!url.starts_with("postgres://") && !url.starts_with("postgresql://"))
    throw ConnectionError("The database URL must start with postgres:// or postgresql://");
  DatabaseUrl out;
  out.pool.initial_size = 1;
  out.pool.max_size = 16;
  out.pool.max_idle_size = 16;
  out.pool.checkout_timeout = std::chrono::seconds(5);
  out.pool.retry_attempts = 1;
  out.pool.retry_delay = std::chrono::seconds(1);
  bool prepared = false;
  bool cache = true;

  const std::size_t mark = url.find('?');
  std::string conninfo(url.substr(0, mark));
  std::vector<std::string_view> kept;
  std::string_view query = mark == std::string_view::npos ? "" : url.substr(mark + 1);
  // Takes one field per turn. "?max_pool_size=5&sslmode=require" sets max_size to 5 and keeps
  // "sslmode=require". An option given twice takes its last value.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    if (field.empty()) continue;
    const std::size_t eq = field.find('=');
    // Without "=", the key is the whole field and the value is empty, which the number and flag
    // readers refuse.
    const std::string key = Percent::decode(field.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? "" : Percent::decode(field.substr(eq + 1));
    if (key == "initial_pool_size")
      out.pool.initial_size = count_value(key, value, kMaxPoolSize);
    else if (key == "max_pool_size")
      out.pool.max_size = count_value(key, value, kMaxPoolSize);
    else if (key == "max_idle_pool_size")
      out.pool.max_idle_size = count_value(key, value, kMaxPoolSize);
    else if (key == "checkout_timeout")
      out.pool.checkout_timeout = seconds_value(key, value);
    else if (key == "retry_attempts")
      out.pool.retry_attempts = static_cast<int>(count_value(key, value, kMaxRetryAttempts));
    else if (key == "retry_delay")
      out.pool.retry_delay = seconds_value(key, value);
    else if (key == "prepared_statements")
      prepared = flag_value(key, value);
    else if (key == "prepared_statements_cache")
      cache = flag_value(key, value);
    else
      kept.push_back(field);
  }
  // Kept fields go back still percent-encoded, because libpq decodes them itself. When none is
  // left, no "?" is written.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    conninfo += i == 0 ? '?' : '&';
    conninfo += kept[i];
  }
  out.connection.conninfo = std::move(conninfo);
  // Combined after the loop, so the order of the two flags in the URL does not matter; a false
  // cache flag turns prepared statements off.
  out.connection.prepared_statements = prepared && cache;
  return out;
}

}  // namespace Pavona::Pg
