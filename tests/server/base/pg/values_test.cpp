#include "server/base/pg/result.hpp"

#include "server/base/pg/connection.hpp"
#include "tests/server/base/pg/database_test.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

using namespace std::chrono;
using Pavona::Core::Task;
namespace Pg = Pavona::Pg;

namespace {

class Values : public PgTests::DatabaseTest {};

struct Sample {
  bool flag;
  std::int32_t small;
  std::int64_t big;
  double real;
  std::string text;
  Pg::Time time;
  std::vector<std::string> tags;
  std::vector<std::int64_t> ids;
  std::optional<std::int64_t> maybe;
};

}  // namespace

TEST_F(Values, RoundTripThroughATable) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const std::vector<Sample> samples = {
      {false, 0, 0, 0.0, "", Pg::Time{}, {}, {}, std::nullopt},
      {true,
       std::numeric_limits<std::int32_t>::min(),
       kMax,
       0.1,
       "it's \"quoted\", a \\ back, {braces}; DROP TABLE samples; --",
       sys_days{2024y / February / 29} + 23h + 59min + 58s + 123456us,
       {"a,b", "\"q\"", "NULL", "", "back\\slash", "{x}"},
       {kMin, -1, 9007199254740993},
       9007199254740993},
      {true,
       std::numeric_limits<std::int32_t>::max(),
       kMin,
       -1.5e300,
       "Ω ünïcødé 🎬 日本語",
       sys_days{1969y / July / 20} + 20h + 17min,
       {"Ω", "🎬"},
       {kMax},
       kMin},
      {false,
       -1,
       -1,
       std::numeric_limits<double>::infinity(),
       "line\nbreak\ttab",
       sys_days{1999y / December / 31} + 23h,
       {"one"},
       {},
       0},
  };
  std::vector<Sample> read;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    co_await conn->exec(
        "CREATE TABLE samples (n integer, flag boolean, small integer, big bigint, "
        "real double precision, text text, time timestamptz, tags text[], ids bigint[], "
        "maybe bigint)");
    for (std::int32_t n = 0; n < static_cast<std::int32_t>(samples.size()); ++n) {
      const Sample& s = samples[n];
      co_await conn->exec("INSERT INTO samples VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)", n, s.flag, s.small,
                          s.big, s.real, s.text, s.time, s.tags, s.ids, s.maybe);
    }
    Pg::Result rows = co_await conn->query("SELECT * FROM samples ORDER BY n");
    for (Pg::Row row : rows)
      read.push_back({row.get<bool>("flag"), row.get<std::int32_t>("small"), row.get<std::int64_t>("big"),
                      row.get<double>("real"), row.get<std::string>("text"), row.get<Pg::Time>("time"),
                      row.get<std::vector<std::string>>("tags"), row.get<std::vector<std::int64_t>>("ids"),
                      row.get<std::optional<std::int64_t>>("maybe")});
  });
  ASSERT_EQ(read.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(read[i].flag, samples[i].flag);
    EXPECT_EQ(read[i].small, samples[i].small);
    EXPECT_EQ(read[i].big, samples[i].big);
    EXPECT_EQ(read[i].real, samples[i].real);
    EXPECT_EQ(read[i].text, samples[i].text);
    EXPECT_EQ(read[i].time, samples[i].time);
    EXPECT_EQ(read[i].tags, samples[i].tags);
    EXPECT_EQ(read[i].ids, samples[i].ids);
    EXPECT_EQ(read[i].maybe, samples[i].maybe);
  }
}

TEST_F(Values, TimesAreSentAndReadAsUtc) {
  const Pg::Time sent = sys_days{2024y / February / 29} + 23h + 59min + 58s + 123456us;
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings("options=-c%20TimeZone%3DAsia/Tokyo"));
    Pg::Result r = co_await conn->query(
        "SELECT to_char($1::timestamptz AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US'), "
        "'2024-02-29 12:00:00+05'::timestamptz, '2024-02-29 12:00:00'::timestamp",
        sent);
    Pg::Row row = r.one();
    EXPECT_EQ(row.get<std::string>(0), "2024-02-29 23:59:58.123456");
    EXPECT_EQ(row.get<Pg::Time>(1), sys_days{2024y / February / 29} + 7h);
    EXPECT_EQ(row.get<Pg::Time>(2), sys_days{2024y / February / 29} + 12h);
  });
}

TEST_F(Values, StringsBindToXmlAndEnumColumns) {
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    co_await conn->execute_script(
        "CREATE TYPE privacy AS ENUM ('Public', 'Unlisted', 'Private');"
        "CREATE TABLE docs (privacy privacy, doc xml, ids int8[]);");
    std::vector<std::int64_t> ids{7, 3, 9};
    co_await conn->exec("INSERT INTO docs VALUES ($1, $2, $3)", "Unlisted", "<a>b</a>", ids);
    co_await conn->exec("UPDATE docs SET ids = array_append(ids, $1)", std::int64_t{1});
    Pg::Result r = co_await conn->query("SELECT privacy, doc, ids FROM docs");
    Pg::Row row = r.one();
    EXPECT_EQ(row.get<std::string>("privacy"), "Unlisted");
    EXPECT_EQ(row.get<std::string>("doc"), "<a>b</a>");
    EXPECT_EQ(row.get<std::vector<std::int64_t>>("ids"), (std::vector<std::int64_t>{7, 3, 9, 1}));
    EXPECT_THROW(co_await conn->exec("INSERT INTO docs (privacy) VALUES ($1)", "public"), Pg::Error);
  });
}

TEST_F(Values, UnreadableColumnsAreNamedInTheError) {
  struct Case {
    const char* sql;
    std::function<void(const Pg::Row&)> read;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"SELECT 'x'::text AS views", [](const Pg::Row& r) { r.get<std::int64_t>("views"); },
       "Column views of type text cannot be read as a 64-bit integer"},
      {"SELECT NULL::bigint AS views", [](const Pg::Row& r) { r.get<std::int64_t>("views"); },
       "Column views is NULL and cannot be read as a 64-bit integer"},
      {"SELECT 5000000000::bigint AS n", [](const Pg::Row& r) { r.get<std::int32_t>("n"); },
       "Column n of type bigint cannot be read as a 32-bit integer"},
      {"SELECT ARRAY['a'] AS ids", [](const Pg::Row& r) { r.get<std::vector<std::int64_t>>("ids"); },
       "Column ids of type text[] cannot be read as a 64-bit integer array"},
      {"SELECT ARRAY['a', NULL] AS tags", [](const Pg::Row& r) { r.get<std::vector<std::string>>("tags"); },
       "Column tags holds a NULL element"},
      {"SELECT 1 AS id", [](const Pg::Row& r) { r.get<std::string>("title"); }, "Missing column title"},
  };
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    for (const Case& c : cases) {
      Pg::Result result = co_await conn->query(c.sql);
      try {
        c.read(result.one());
        ADD_FAILURE() << c.sql << " was read";
      } catch (const Pg::ColumnError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  });
}

TEST_F(Values, RecordShapesAreChecked) {
  TestSupport::run([&]() -> Task<void> {
    auto conn = co_await Pg::Connection::open(settings());
    Pg::Result extra = co_await conn->query("SELECT 1 AS id, 2 AS extra");
    const std::vector<std::string_view> fields = {"id", "title"};
    try {
      extra.expect_columns(fields);
      ADD_FAILURE() << "an unknown column passed";
    } catch (const Pg::ColumnError& e) {
      EXPECT_STREQ(e.what(), "Unknown column: extra");
    }
    Pg::Result partial = co_await conn->query("SELECT 1 AS id");
    partial.expect_columns(fields);
    EXPECT_EQ(partial.one().get_or<std::string>("title", "none"), "none");

    Pg::Result two = co_await conn->query("SELECT * FROM (VALUES (1), (2)) v");
    Pg::Result none = co_await conn->query("SELECT 1 WHERE false");
    EXPECT_THROW(two.one(), Pg::Error);
    EXPECT_THROW(two.one_or_none(), Pg::Error);
    EXPECT_THROW(none.one(), Pg::Error);
    EXPECT_FALSE(none.one_or_none().has_value());
    EXPECT_EQ(two.scalar<std::int64_t>(), 1);
  });
}
