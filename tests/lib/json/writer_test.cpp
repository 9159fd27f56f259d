/*
 * Checks the text that Json::write and Json::write_pretty make from Boost.JSON trees: key order,
 * layout, refused numbers and script-safe output.
 */
#include "lib/json/writer.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

namespace {

// The order is that of the raw bytes: Z (5a), _ (5f), lower-case letters, then the UTF-8 of
// U+00E9, which starts with c3. Array elements keep their places; just the keys inside them are
// sorted.
TEST(Writer, PrettySortsKeysByByteAtEveryLevel) {
  boost::json::value v =
      Json::parse(R"({"videos":[{"title":"t","id":"x"}],"name":"n","Zeta":1,"_u":2,"\u00e9":3,"empty":[]})");
  EXPECT_EQ(Json::write_pretty(v),
            "{\n"
            "  \"Zeta\": 1,\n"
            "  \"_u\": 2,\n"
            "  \"empty\": [],\n"
            "  \"name\": \"n\",\n"
            "  \"videos\": [\n"
            "    {\n"
            "      \"id\": \"x\",\n"
            "      \"title\": \"t\"\n"
            "    }\n"
            "  ],\n"
            "  \"\xc3\xa9\": 3\n"
            "}");
}

TEST(Writer, CompactSortedKeys) {
  boost::json::value v = Json::parse(R"({"b":{"d":1,"c":2},"a":[{"z":0,"y":1}]})");
  EXPECT_EQ(Json::write(v, {.sort_keys = true}), R"({"a":[{"y":1,"z":0}],"b":{"c":2,"d":1}})");
}

TEST(Writer, RefusesNanAndInfinityInATree) {
  boost::json::value nan = boost::json::array{1, std::nan("")};
  boost::json::value inf = boost::json::object{{"x", std::numeric_limits<double>::infinity()}};
  EXPECT_THROW(Json::write(nan), Json::WriteError);
  EXPECT_THROW(Json::write(inf), Json::WriteError);
  // The text written before the refused number stays, and nothing else: the room the writer
  // grew ahead of its writes is cut away.
  std::string out = "before ";
  EXPECT_THROW(Json::write(out, nan), Json::WriteError);
  // The bracket, the 1 and the comma are out before the NaN is reached, so they follow the
  // caller's own text.
  EXPECT_EQ(out, "before [1,");
}

TEST(Writer, ScriptSafeKeepsTheSameJson) {
  boost::json::value v = Json::parse(R"({"html":"</script><script>alert(1)</script>"})");
  std::string safe = Json::write(v, {.script_safe = true});
  EXPECT_EQ(safe.find('<'), std::string::npos);
  // Escaping changes the text but not the value, so the parsed trees are compared.
  EXPECT_EQ(Json::parse(safe), v);
}

}  // namespace
