/*
 * Checks how query results become records, matched by column name. Queries with added, absent,
 * mistyped or NULL columns run against real tables or literal rows, and the results go to
 * read_rows or read_one_or_none, which must either fill in a default or throw the right kind of
 * error. Refusals are compared by their exact message where the message has to name the column.
 */
#include "server/content/database/row_reader.hpp"

#include "lib/json/error.hpp"
#include "server/content/database/record_fields.hpp"
#include "tests/server/content/database/database_test.hpp"
#include "tests/support/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace DatabaseTests;
namespace Database = Pavona::Database;

namespace {

class RowReader : public DatabaseTest {};

// Hides the record type behind a common function type, so that one array can hold cases for
// different records. The rows read are dropped because the cases care about the exception.
template <class Record>
std::function<void(const Pg::Result&)> reads_as() {
  return [](const Pg::Result& r) { Database::read_rows<Record>(r); };
}

// `message` is compared with the whole text of the exception, so a change of wording in the reader
// has to be made here too.
struct Refusal {
  std::string query;
  std::function<void(const Pg::Result&)> read;
  std::string message;
};

}  // namespace

// Column names decide: a column the record lacks stops the read before a missing field is
// noticed, and the messages name them.
TEST_F(RowReader, UnknownAndMissingColumnsAreRefusedByName) {
  // Some queries leave out several columns, and the message names the required one. The playlists
  // query lacks description, privacy and index, yet the complaint is about index, since the other
  // two have defaults.
  const Refusal cases[] = {
      {"SELECT *, 1 AS extra FROM videos", reads_as<Pavona::Video>(), "Unknown column: extra"},
      {"SELECT id, updated FROM videos", reads_as<Pavona::Video>(), "Missing column info"},
      {"SELECT 'x' AS nope, id FROM channels", reads_as<Pavona::PavonaChannel>(), "Unknown column: nope"},
      {"SELECT id, author, updated FROM channels", reads_as<Pavona::PavonaChannel>(), "Missing column deleted"},
      {"SELECT id, title, published, updated, author FROM channel_videos", reads_as<Pavona::ChannelVideo>(),
       "Missing column ucid"},
      {"SELECT title, id, author, video_count, created, updated FROM playlists", reads_as<Pavona::PavonaPlaylist>(),
       "Missing column index"},
      {"SELECT *, plid AS playlist FROM playlist_videos", reads_as<Pavona::PlaylistVideo>(),
       "Unknown column: playlist"},
      {"SELECT title, id, author, ucid, length_seconds, published, plid, index FROM playlist_videos",
       reads_as<Pavona::PlaylistVideo>(), "Missing column live_now"},
      {"SELECT id FROM annotations", reads_as<Pavona::Annotation>(), "Missing column annotations"},
      {"SELECT id, annotations, id AS again FROM annotations", reads_as<Pavona::Annotation>(), "Unknown column: again"},
  };
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // The tables queried below need a row, because the columns of an empty result are not checked,
    // as the end of this test shows.
    co_await pool.execute_script(
        "INSERT INTO videos VALUES ('v', '{}', now());"
        "INSERT INTO channels VALUES ('UCa', 'A', now(), false, NULL);"
        "INSERT INTO channel_videos (id, title, published, updated, ucid, author) "
        "  VALUES ('v', 't', now(), now(), 'UCa', 'A');"
        "INSERT INTO playlists VALUES ('t', 'PVa', 'u@x', NULL, 1, now(), now(), 'Public', '{1}');"
        "INSERT INTO playlist_videos VALUES ('t', 'v', 'A', 'UCa', 1, now(), 'PVa', 1, false);"
        "INSERT INTO annotations VALUES ('v', '<document/>');");
    for (const Refusal& c : cases) {
      SCOPED_TRACE(c.query);
      Pg::Result result = co_await pool.query(c.query);
      // Caught by hand instead of with EXPECT_THROW, because the message must be compared. A read
      // that succeeds reaches ADD_FAILURE.
      try {
        c.read(result);
        ADD_FAILURE() << "read";
      } catch (const Pg::ColumnError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
    // No row, nothing to refuse.
    Pg::Result empty = co_await pool.query("SELECT *, 1 AS extra FROM videos WHERE false");
    EXPECT_TRUE(Database::read_rows<Pavona::Video>(empty).empty());
  });
}

TEST_F(RowReader, OptionalColumnsTakeTheirDefaults) {
  // Declared outside the coroutine so that the results can be read after the pool is gone; reading
  // them needs no connection.
  std::vector<Pg::Result> results;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // The stored row has a length of 300, is live, and carries a premiere time and 42 views. The
    // zero and empty values expected below can therefore come only from the reader's defaults for
    // columns the query left out.
    co_await pool.execute_script(
        "INSERT INTO channel_videos VALUES ('v', 't', '2020-01-01 00:00:00+00', "
        "  '2020-01-02 00:00:00+00', 'UCa', 'A', 300, true, now(), 42);"
        "INSERT INTO playlists VALUES ('t', 'PVa', 'u@x', NULL, 0, now(), now(), 'Public', '{}');"
        "INSERT INTO channels VALUES ('UCa', 'A', now(), false, NULL);");
    // The order fixes the indexes used below: 1 is the playlist without description and privacy, 2
    // the same row with both columns present.
    const std::vector<std::string> queries =
        strings("SELECT id, title, published, updated, ucid, author FROM channel_videos",
                "SELECT title, id, author, video_count, created, updated, index FROM playlists",
                "SELECT * FROM playlists", "SELECT id, author, updated, deleted FROM channels");
    for (const std::string& query : queries) {
      Pg::Result result = co_await pool.query(query);
      results.push_back(std::move(result));
    }
  });
  // An assertion that ends the test, because the lines after it index into `results`.
  ASSERT_EQ(results.size(), 4u);
  const auto videos = Database::read_rows<Pavona::ChannelVideo>(results[0]);
  EXPECT_EQ(videos.at(0).length_seconds, 0);
  EXPECT_FALSE(videos.at(0).live_now);
  EXPECT_FALSE(videos.at(0).premiere_timestamp);
  EXPECT_FALSE(videos.at(0).views);
  EXPECT_EQ(videos.at(0).published, utc(2020, 1, 1));

  // Without the column the privacy falls back to Private, although the row says Public. The full
  // query that follows gives Public, and its NULL description becomes an empty string just like
  // the absent one.
  const auto without = Database::read_one_or_none<Pavona::PavonaPlaylist>(results[1]);
  EXPECT_EQ(without->privacy, Pavona::PlaylistPrivacy::Private);
  EXPECT_EQ(without->description, "");
  const auto with = Database::read_one_or_none<Pavona::PavonaPlaylist>(results[2]);
  EXPECT_EQ(with->privacy, Pavona::PlaylistPrivacy::Public);
  EXPECT_EQ(with->description, "");

  const auto unsubscribed = Database::read_one_or_none<Pavona::PavonaChannel>(results[3]);
  EXPECT_FALSE(unsubscribed->subscribed);
}

TEST_F(RowReader, ValuesThatDoNotFitTheirFieldAreRefused) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // The value 2 would fit, but bigint is not the column type the field expects, so the type is
    // what gets refused. A plain 2, as in the next query, is a 32-bit integer in PostgreSQL.
    Pg::Result wrong_type = co_await pool.query(
        "SELECT 't' AS title, 'PVa' AS id, 'u' AS author, 2::bigint AS video_count, now() AS created, "
        "now() AS updated, '{}'::int8[] AS index");
    EXPECT_THROW(Database::read_rows<Pavona::PavonaPlaylist>(wrong_type), Pg::ColumnError);
    // The columns have the same types as a readable playlist, but 'Secret' is not one of the
    // privacy labels. It must be refused and not replaced by the default that an absent column
    // gets.
    Pg::Result bad_label = co_await pool.query(
        "SELECT 't' AS title, 'PVa' AS id, 'u' AS author, 2 AS video_count, now() AS created, "
        "now() AS updated, 'Secret' AS privacy, '{}'::int8[] AS index");
    EXPECT_THROW(Database::read_rows<Pavona::PavonaPlaylist>(bad_label), Pg::ColumnError);
    // The cast gives the NULL the text type, so the refusal is about the missing value. An author
    // is required, unlike a playlist's description, where NULL reads as empty.
    Pg::Result null_author =
        co_await pool.query("SELECT 'UCa' AS id, NULL::text AS author, now() AS updated, false AS deleted");
    EXPECT_THROW(Database::read_rows<Pavona::PavonaChannel>(null_author), Pg::ColumnError);
    Pg::Result two = co_await pool.query("SELECT 'v' AS id UNION ALL SELECT 'w'");
    EXPECT_THROW(Database::read_one_or_none<Pavona::Annotation>(two), Pg::Error);
  });
}

// The cached document must be a JSON object.
TEST_F(RowReader, VideoInfoThatIsNotAnObjectFailsToRead) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await schema_pool();
    // The flag says whether the text is valid JSON. Text that parses to an array, number or string
    // is a TypeError, while text that does not parse at all is a ParseError.
    const std::pair<std::string, bool> infos[] = {
        {"[1,2]", true}, {"3", true}, {"\"text\"", true}, {"not json", false}};
    for (const auto& [info, is_json] : infos) {
      SCOPED_TRACE(info);
      // The text goes in as a parameter, so the quotes in the string case need no escaping in SQL.
      Pg::Result r = co_await pool.query("SELECT 'v' AS id, $1::text AS info, now() AS updated", info);
      if (is_json) {
        EXPECT_THROW(Database::read_rows<Pavona::Video>(r), Json::TypeError);
      } else {
        EXPECT_THROW(Database::read_rows<Pavona::Video>(r), Json::ParseError);
      }
    }
  });
}
