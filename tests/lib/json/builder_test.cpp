/*
 * Writes JSON step by step through Json::Builder and compares the text with literals or with what
 * Json::write makes of the same document. The scopes returned by object() and array() close their
 * bracket when they are destroyed, so the blocks in these tests decide where the output closes.
 * The builder appends to a string owned by the test, which can be read once the scopes are gone.
 * Further tests cover key escaping, indentation, whole trees passed as values, and calls made in
 * an order the builder must refuse.
 */
#include "lib/json/builder.hpp"

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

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

// Makes the same members as kVideo, in the same order, because the two texts are compared byte by
// byte. The root scope closes the object on return, so the caller sees a finished document.
void build_video(Json::Builder& json) {
  auto root = json.object();
  json.field("type", "video");
  json.field("title", std::string("Caf\xc3\xa9 \"live\"\n"));
  json.field("lengthSeconds", 212);
  json.field("viewCount", 18446744073709551615ull);
  json.field("rating", 4.5);
  json.field("speed", 1.0f);
  json.field("premium", false);
  // An empty optional is written as null; the member is not left out.
  json.field("region", std::optional<std::string>());
  {
    // The array needs its own block: it has to be closed before the key "tags" is written into the
    // root object.
    auto thumbs = json.array("thumbnails");
    const std::vector<std::pair<const char*, int>> sizes = {{"high", 480}, {"low", 120}};
    for (const auto& [quality, width] : sizes) {
      auto thumb = json.object();
      json.field("quality", quality);
      json.field("width", width);
    }
  }
  // A value written in parts, between two members.
  json.key("tags");
  // Between raw_open and raw_close the caller appends to the returned string directly and must
  // itself leave one whole JSON value there.
  std::string& tags = json.raw_open();
  tags += '[';
  tags += ']';
  json.raw_close();
  json.key("extra");
  json.begin_object();
  json.end_object();
  json.key("author");
  // Raw text is expected in the output as it stands, so it has no spaces, unlike the same object
  // in kVideo, which loses its spaces by being parsed and written again.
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
    // The list is declared after the root and so is destroyed first, which closes the array before
    // the object around it.
    auto root = json.object();
    json.field("a", 1);
    auto list = json.array("list");
    json.value(nullptr);
    { auto inner = json.object(); }
    // A tree given as a value is indented from the depth it is written at: "n" lies three levels
    // deep and gets six spaces.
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
  // The tree writer must reproduce the same text, which ties both writers to one pretty form.
  EXPECT_EQ(Json::write(Json::parse(want), pretty), want);
}

// Keys written at every depth, short and long, with indentations short and long: each on its
// own line, indented by its depth.
TEST(Builder, IndentsKeysAtEveryDepth) {
  for (const int indent : {1, 2, 4}) {
    // With the "_" added below, the key lengths are 1, 2, 64, 65 and 66, which covers both sides
    // of 64.
    for (const std::string& key : {std::string("k"), std::string(64, 'k'), std::string(65, 'k')}) {
      const auto line = [indent](int depth) {
        return "\n" + std::string(static_cast<std::size_t>(depth * indent), ' ');
      };
      std::string out;
      std::string want = "{";
      {
        Json::Builder json(out, {.indent = indent});
        // The scopes are popped from the back below, since an inner object must close before the
        // one around it; the destruction of a vector promises no such order.
        std::vector<Json::Builder::Scope> scopes;
        scopes.push_back(json.object());
        // Each round writes one number and opens one object inside the last, so 41 objects are
        // open after the loop and the final key stands at depth 41.
        for (int depth = 1; depth <= 40; ++depth) {
          json.field(key, depth);
          scopes.push_back(json.object(key + "_"));
          want.append(line(depth)).append("\"").append(key).append("\": ").append(std::to_string(depth)).append(",");
          want.append(line(depth)).append("\"").append(key).append("_\": {");
        }
        json.field(key, 0);
        want += line(41) + "\"" + key + "\": 0";
        while (!scopes.empty()) scopes.pop_back();
      }
      // The 41 closing braces, from the innermost at depth 40 to the root's at depth 0, which gets
      // a line break but no spaces.
      for (int depth = 40; depth >= 0; --depth) want += line(depth) + "}";
      EXPECT_EQ(out, want) << indent << " " << key.size();
    }
  }
}

struct KeyCase {
  const char* label;
  std::string key;
  bool script_safe;
  std::string want;  // the key as written
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }

class BuilderKey : public testing::TestWithParam<KeyCase> {};

// A key is written with its comma and colon at once up to a length, and piece by piece beyond.
TEST_P(BuilderKey, IsEscapedFirstAndAfterOtherMembers) {
  std::string out;
  Json::Builder json(out, {.script_safe = GetParam().script_safe});
  {
    auto root = json.object();
    // The same key is written first, without a comma, and again third, where a comma must come
    // before it.
    json.field(GetParam().key, 1);
    json.field("b", 2);
    json.field(GetParam().key, 3);
  }
  EXPECT_EQ(out, "{" + GetParam().want + ":1,\"b\":2," + GetParam().want + ":3}");
}

// The two quote cases have 64 and 65 characters before escaping and one more after it, so a length
// check that forgets the added backslash would show here.
INSTANTIATE_TEST_SUITE_P(Table, BuilderKey,
                         testing::Values(KeyCase{"plain", "a", false, R"("a")"}, KeyCase{"empty", "", false, R"("")"},
                                         KeyCase{"escapes", "q\"\\\n\x01", false, R"("q\"\\\n\u0001")"},
                                         KeyCase{"markup_script_safe", "</b>&", true, R"("\u003c/b\u003e\u0026")"},
                                         KeyCase{"markup_plain", "</b>&", false, R"("</b>&")"},
                                         KeyCase{"quote_ends_64", std::string(63, 'k') + "\"", false,
                                                 "\"" + std::string(63, 'k') + "\\\"\""},
                                         KeyCase{"quote_ends_65", std::string(64, 'k') + "\"", false,
                                                 "\"" + std::string(64, 'k') + "\\\"\""},
                                         KeyCase{"long_with_newline",
                                                 std::string(150, 'k') + "\n" + std::string(150, 'k'), false,
                                                 "\"" + std::string(150, 'k') + "\\n" + std::string(150, 'k') + "\""}));

// The builder adds to the text already there, and the caller may go on appending once the single
// top-level value is complete.
TEST(Builder, AppendsToWhatTheStringHolds) {
  std::string out = "callback(";
  Json::Builder json(out);
  json.value("x");
  out += ")";
  EXPECT_EQ(out, R"(callback("x"))");
}

// In turn: a value without a key in an object, a key in an array, a second top-level value, the
// wrong closing call, two keys in a row, a key without its value, and a close with nothing open.
TEST(Builder, RefusesMisuse) {
  const std::vector<std::function<void(Json::Builder&)>> misuses = {
      [](Json::Builder& j) {
        // This scope is destroyed while the logic_error is on its way out, so its destructor must
        // not throw as well, or the program would terminate.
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

// The strings put an escape in the first byte, in the eighth ("abcdefg\"") and past the eighth,
// next to one of exactly eight bytes with none. Text beyond ASCII stays as it is, both in a key
// and in a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompactTree,
    testing::Values(TreeText{R"(["", "abcdefgh", "abcdefg\"", "\u0001bcdefghij\\", "ab\ncdefgh\tijklmno\u001f"])",
                             R"(["","abcdefgh","abcdefg\"","\u0001bcdefghij\\","ab\ncdefgh\tijklmno\u001f"])"},
                    TreeText{R"({"k\"ey": {"a": [1, -2, 18446744073709551615, true, false, null, 0.5]}, "é€": "ü"})",
                             R"({"k\"ey":{"a":[1,-2,18446744073709551615,true,false,null,0.5]},"é€":"ü"})"},
                    TreeText{"[\"" + std::string(10000, 'x') + "\"]", "[\"" + std::string(10000, 'x') + "\"]"},
                    TreeText{"{}", "{}"}, TreeText{"[[],{}]", "[[],{}]"}));

// The "<" is byte 8 and the ">" byte 16, counted from 0, so each comes straight after a full
// stretch of eight; the slash is not escaped.
TEST(CompactTree, ScriptSafeEscapesMarkupInsideLongStretches) {
  std::string out;
  Json::Builder builder(out, {.script_safe = true});
  builder.value(boost::json::parse(R"(["abcdefgh</script>ijklmnop&"])"));
  EXPECT_EQ(out, R"(["abcdefgh\u003c/script\u003eijklmnop\u0026"])");
}

}  // namespace
