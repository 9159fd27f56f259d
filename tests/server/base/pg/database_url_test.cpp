#include "server/base/pg/database_url.hpp"

#include "server/base/pg/error.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

using namespace std::chrono_literals;
using Pavona::Pg::ConnectionError;
using Pavona::Pg::DatabaseUrl;

namespace {

struct UrlCase {
  std::string url;
  std::string conninfo;  // what libpq gets
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.url; }

class DatabaseUrlConninfo : public ::testing::TestWithParam<UrlCase> {};

}  // namespace

TEST_P(DatabaseUrlConninfo, PoolOptionsAreTakenOutAndTheRestKept) {
  EXPECT_EQ(DatabaseUrl::parse(GetParam().url).connection.conninfo, GetParam().conninfo);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, DatabaseUrlConninfo,
    ::testing::Values(UrlCase{"postgres://nimbrel:secret@localhost:5432/pavona",
                              "postgres://nimbrel:secret@localhost:5432/pavona"},
                      UrlCase{"postgresql://u%40x:p%26w@db/pavona?max_pool_size=4&sslmode=require",
                              "postgresql://u%40x:p%26w@db/pavona?sslmode=require"},
                      UrlCase{"postgres://u@%2Fvar%2Frun%2Fpostgresql/pavona?initial_pool_size=2",
                              "postgres://u@%2Fvar%2Frun%2Fpostgresql/pavona"},
                      UrlCase{"postgres://u@/pavona?host=/var/run/postgresql&checkout_timeout=0.5&"
                              "prepared_statements=false",
                              "postgres://u@/pavona?host=/var/run/postgresql"},
                      UrlCase{"postgres://u@h/d?initial_pool_size=1&max_pool_size=2&max_idle_pool_size=2&"
                              "checkout_timeout=1&retry_attempts=3&retry_delay=0.1&prepared_statements=true&"
                              "prepared_statements_cache=true",
                              "postgres://u@h/d"}));

TEST(DatabaseUrl, ReadsThePoolOptions) {
  const DatabaseUrl url = DatabaseUrl::parse(
      "postgres://u@h/d?initial_pool_size=2&max_pool_size=8&max_idle_pool_size=3&"
      "checkout_timeout=2.5&retry_attempts=4&retry_delay=0.25&prepared_statements=true");
  EXPECT_EQ(url.pool.initial_size, 2u);
  EXPECT_EQ(url.pool.max_size, 8u);
  EXPECT_EQ(url.pool.max_idle_size, 3u);
  EXPECT_EQ(url.pool.checkout_timeout, 2500ms);
  EXPECT_EQ(url.pool.retry_attempts, 4);
  EXPECT_EQ(url.pool.retry_delay, 250ms);
  EXPECT_TRUE(url.connection.prepared_statements);
  EXPECT_FALSE(DatabaseUrl::parse("postgres://u@h/d?prepared_statements=true&"
                                  "prepared_statements_cache=false")
                   .connection.prepared_statements);
}

TEST(DatabaseUrl, DefaultsWithoutOptions) {
  const DatabaseUrl url = DatabaseUrl::parse("postgres://u@h/d");
  EXPECT_EQ(url.pool.initial_size, 1u);
  EXPECT_EQ(url.pool.checkout_timeout, 5s);
  EXPECT_FALSE(url.connection.prepared_statements);
}

TEST(DatabaseUrl, RefusesOtherSchemesAndBadValues) {
  const char* bad[] = {
      "mysql://u@h/d",
      "host=localhost dbname=d",
      "postgres://u@h/d?max_pool_size=many",
      "postgres://u@h/d?checkout_timeout=-1",
      "postgres://u@h/d?prepared_statements=maybe",
  };
  for (const char* url : bad) EXPECT_THROW(DatabaseUrl::parse(url), ConnectionError) << url;
}

namespace {

struct BadOptionCase {
  std::string query;
  std::string message;  // what() of the ConnectionError
};

void PrintTo(const BadOptionCase& c, std::ostream* out) { *out << c.query; }

class OutOfRangeOptions : public ::testing::TestWithParam<BadOptionCase> {};

}  // namespace

// A wait as long as the clock's range would put the deadline before now, and a larger one
// does not convert at all; a count past an int wraps.
TEST_P(OutOfRangeOptions, AreRefusedWithTheValuesTheyTake) {
  try {
    DatabaseUrl::parse("postgres://u@h/d?" + GetParam().query);
    FAIL() << "accepted";
  } catch (const ConnectionError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Queries, OutOfRangeOptions,
    ::testing::Values(BadOptionCase{"checkout_timeout=9223372036",
                                    "Invalid value for checkout_timeout in the database URL: '9223372036' "
                                    "(seconds from 0 to 86400)"},
                      BadOptionCase{"checkout_timeout=1e300",
                                    "Invalid value for checkout_timeout in the database URL: '1e300' "
                                    "(seconds from 0 to 86400)"},
                      BadOptionCase{"retry_delay=86400.5",
                                    "Invalid value for retry_delay in the database URL: '86400.5' "
                                    "(seconds from 0 to 86400)"},
                      BadOptionCase{"retry_delay=nan",
                                    "Invalid value for retry_delay in the database URL: 'nan' "
                                    "(seconds from 0 to 86400)"},
                      BadOptionCase{"checkout_timeout=-0.5",
                                    "Invalid value for checkout_timeout in the database URL: '-0.5' "
                                    "(seconds from 0 to 86400)"},
                      BadOptionCase{"retry_attempts=4294967297",
                                    "Invalid value for retry_attempts in the database URL: '4294967297' "
                                    "(a whole number from 0 to 1000)"},
                      BadOptionCase{"initial_pool_size=100001",
                                    "Invalid value for initial_pool_size in the database URL: '100001' "
                                    "(a whole number from 0 to 100000)"},
                      BadOptionCase{"max_pool_size=18446744073709551616",
                                    "Invalid value for max_pool_size in the database URL: "
                                    "'18446744073709551616' (a whole number from 0 to 100000)"}));

TEST(DatabaseUrl, TakesTheLongestWaitsAndLargestCounts) {
  const Pavona::Core::PoolSettings pool = DatabaseUrl::parse(
                                              "postgres://u@h/d?checkout_timeout=86400&retry_delay=0&"
                                              "retry_attempts=1000&max_pool_size=100000")
                                              .pool;
  using Bounds = std::tuple<Pavona::Core::Duration, Pavona::Core::Duration, int, std::size_t>;
  EXPECT_EQ(Bounds(pool.checkout_timeout, pool.retry_delay, pool.retry_attempts, pool.max_size),
            Bounds(24h, 0s, 1000, 100'000));
}
