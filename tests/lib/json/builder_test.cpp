#include "lib/json/builder.hpp"

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The document of BuildVideo, as text.
constexpr const char* kVideo = R"({
  "type": "video", "title": "Caf\u00e9 \"live\"\n", "lengthSeconds": 212,
  "viewCount": 18446744073709551615, "rating": 4.5, "speed": 1.0, "premium": false,
  "region": null,
  "thumbnails": [{"quality": "high", "width": 480}, {"quality": "low", "width": 120}],
  "tags": [], "extra": {}, "author": {"name": "x", "ids": [1, 2]}})";

void build_video(Json::Builder& json) {
  auto root = json.object();
  json.field("type", "video");
  json.field("title", std::string("Caf\xc3\xa9 \"live\"\n"));
  json.field("lengthSeconds", 212);
  json.field("viewCount", 18446744073709551615ull);
  json.field("rating", 4.5);
  json.field("speed", 1.0f);
  json.field("premium", false);
  json.field("region", std::optional<std::string>());
  {
    auto thumbs = json.array("thumbnails");
    const std::vector<std::pair<const char*, int>> sizes = {{"high", 480}, {"low", 120}};
    for (const auto& [quality, width] : sizes) {
      auto thumb = json.object();
      json.field("quality", quality);
      json.field("width", width);
    }
  }
  { auto tags = json.array("tags"); }
  json.key("extra");
  json.begin_object();
  json.end_object();
  json.key("author");
  json.raw(R"({"name":"x","ids":[1,2]})");
}

TEST(Builder, WritesWhatTheTreeWriterWritesCompact) {
  std::string out;
  Json::Builder json(out);
  build_video(json);
  EXPECT_TRUE(json.complete());
  EXPECT_EQ(out, Json::write(Json::parse(kVideo)));
}

TEST(Builder, WritesWhatTheTreeWriterWritesPretty) {
  const Json::WriteOptions pretty{.indent = 2};
  std::string out;
  Json::Builder json(out, pretty);
  {
    auto root = json.object();
    json.field("a", 1);
    auto list = json.array("list");
    json.value(nullptr);
    { auto inner = json.object(); }
    json.value(Json::parse(R"({"n":[true,{"k":"v"}]})"));
  }
  const char* want = R"({
  "a": 1,
  "list": [
    null,
    {},
    {
      "n": [
        true,
        {
          "k": "v"
        }
      ]
    }
  ]
})";
  EXPECT_EQ(out, want);
  EXPECT_EQ(Json::write(Json::parse(want), pretty), want);
}

TEST(Builder, AppendsToWhatTheStringHolds) {
  std::string out = "callback(";
  Json::Builder json(out);
  json.value("x");
  out += ")";
  EXPECT_EQ(out, R"(callback("x"))");
}

TEST(Builder, RefusesMisuse) {
  const std::vector<std::function<void(Json::Builder&)>> misuses = {
      [](Json::Builder& j) {
        auto o = j.object();
        j.value(1);
      },
      [](Json::Builder& j) {
        auto a = j.array();
        j.key("k");
      },
      [](Json::Builder& j) {
        j.value(1);
        j.value(2);
      },
      [](Json::Builder& j) {
        j.begin_object();
        j.end_array();
      },
      [](Json::Builder& j) {
        j.begin_object();
        j.key("a");
        j.key("b");
      },
      [](Json::Builder& j) {
        j.begin_object();
        j.key("a");
        j.end_object();
      },
      [](Json::Builder& j) { j.end_array(); },
  };
  for (std::size_t i = 0; i < misuses.size(); ++i) {
    std::string out;
    Json::Builder json(out);
    EXPECT_THROW(misuses[i](json), std::logic_error) << "case " << i;
  }
}

}  // namespace

namespace {

struct TreeText {
  std::string tree;  // JSON parsed into a tree
  std::string want;  // the builder's compact text of it
};

class CompactTree : public testing::TestWithParam<TreeText> {};

// Escapes before, inside and after eight-byte stretches, and output longer than the first
// growth of the buffer.
TEST_P(CompactTree, WritesEveryEscapeWhereverItFalls) {
  std::string out = "prefix ";
  Json::Builder builder(out);
  builder.value(boost::json::parse(GetParam().tree));
  EXPECT_EQ(out, "prefix " + GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompactTree,
    testing::Values(TreeText{R"(["", "abcdefgh", "abcdefg\"", "\u0001bcdefghij\\", "ab\ncdefgh\tijklmno\u001f"])",
                             R"(["","abcdefgh","abcdefg\"","\u0001bcdefghij\\","ab\ncdefgh\tijklmno\u001f"])"},
                    TreeText{R"({"k\"ey": {"a": [1, -2, 18446744073709551615, true, false, null, 0.5]}, "é€": "ü"})",
                             R"({"k\"ey":{"a":[1,-2,18446744073709551615,true,false,null,0.5]},"é€":"ü"})"},
                    TreeText{"[\"" + std::string(10000, 'x') + "\"]", "[\"" + std::string(10000, 'x') + "\"]"},
                    TreeText{"{}", "{}"}, TreeText{"[[],{}]", "[[],{}]"}));

TEST(CompactTree, ScriptSafeEscapesMarkupInsideLongStretches) {
  std::string out;
  Json::Builder builder(out, {.script_safe = true});
  builder.value(boost::json::parse(R"(["abcdefgh</script>ijklmnop&"])"));
  EXPECT_EQ(out, R"(["abcdefgh\u003c/script\u003eijklmnop\u0026"])");
}

}  // namespace
