#include "server/content/database/table_definition.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Pavona::Database::column_definitions;
using Pavona::Database::definition_of;
using ::testing::ElementsAre;

namespace {

std::string file_text(const std::string& table) {
  std::ifstream in("server/content/database/sql/" + table + ".sql");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(ColumnDefinitions, SplitsAtCommasTrimsAndLeavesConstraintsOut) {
  const std::string sql =
      "-- CREATE TABLE public.channels (mentioned)\n"
      "CREATE TABLE public.channels\n(\n  id text NOT NULL,\n\tauthor text ,\n"
      "  CONSTRAINT channels_id_key UNIQUE (id),\n  updated timestamp with time zone\n);\n"
      "CREATE TABLE public.channels\n(\n  other text\n);\n";
  EXPECT_THAT(column_definitions(sql, "channels").value(),
              ElementsAre("id text NOT NULL", "author text", "updated timestamp with time zone"));
}

TEST(ColumnDefinitions, EndsAtTheFirstClosingParenthesisAndSemicolon) {
  const std::string sql = "CREATE TABLE public.t\n(a numeric(10,2), b text);\nc int);";
  EXPECT_THAT(column_definitions(sql, "t").value(), ElementsAre("a numeric(10", "2)", "b text"));
}

TEST(ColumnDefinitions, OtherShapesDefineNothing) {
  const std::string texts[] = {
      "CREATE UNLOGGED TABLE public.t\n(a text);",
      "CREATE TABLE IF NOT EXISTS public.t\n(a text);",
      "CREATE TABLE public.t (a text);",
      "CREATE TABLE public.t\n(a text)",
      "CREATE TABLE t\n(a text);",
      "CREATE TABLE public.tt\n(a text);",
  };
  for (const std::string& sql : texts) EXPECT_FALSE(column_definitions(sql, "t")) << sql;
}

TEST(DefinitionOf, TakesTheFirstEntryBeginningWithTheName) {
  const std::vector<std::string> definitions = {"title text", "id text primary key", "ident text",
                                                "plid text references playlists(id)", "plid)"};
  EXPECT_EQ(definition_of(definitions, "id"), "id text primary key");
  EXPECT_EQ(definition_of(definitions, "ide"), "ident text");
  EXPECT_EQ(definition_of(definitions, "plid"), "plid text references playlists(id)");
  EXPECT_EQ(definition_of(definitions, "t"), "title text");
  EXPECT_FALSE(definition_of(definitions, "author"));
}

// The files delivered with the server define every column of their table in field order.
TEST(DefinitionFiles, DefineTheColumnsOfTheirTables) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"channels", {"id", "author", "updated", "deleted", "subscribed"}},
      {"channel_videos",
       {"id", "title", "published", "updated", "ucid", "author", "length_seconds", "live_now", "premiere_timestamp",
        "views"}},
      {"playlists", {"title", "id", "author", "description", "video_count", "created", "updated", "privacy", "index"}},
      {"playlist_videos",
       {"title", "id", "author", "ucid", "length_seconds", "published", "plid", "index", "live_now"}},
      {"nonces", {"nonce", "expire"}},
      {"session_ids", {"id", "email", "issued"}},
      {"users",
       {"updated", "notifications", "subscriptions", "email", "preferences", "password", "token", "watched",
        "feed_needs_update"}},
      {"videos", {"id", "info", "updated"}},
      {"annotations", {"id", "annotations"}},
  };
  for (const auto& [table, fields] : tables) {
    SCOPED_TRACE(table);
    const auto definitions = column_definitions(file_text(table), table);
    ASSERT_TRUE(definitions);
    ASSERT_GE(definitions->size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(definition_of(*definitions, fields[i]), (*definitions)[i]);
  }
}
