/*
 * Exercises Quillon::Any as a data structure: lookup by key, the errors of a failed lookup,
 * changes to TaggedMap and conversion to JSON. The last test joins these steps by decoding a
 * message, editing its map and encoding it again.
 */
#include "lib/quillon/any.hpp"

#include "lib/quillon/error.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace {

using Quillon::Any;
using Quillon::TaggedMap;

class QuillonLookup : public testing::Test {
 protected:
  Any map_ = Any(TaggedMap{{"1:0:varint", 5}, {"2:1:embedded", TaggedMap{{"3:0:string", "x"}}}});
};

// Lookup matches the whole key, position included, so 2:0:embedded is absent beside 2:1:embedded.
// For an absent key find gives a null pointer, where the index operator throws.
TEST_F(QuillonLookup, FindsKeysOfMaps) {
  EXPECT_EQ(map_["1:0:varint"].as_int64(), 5);
  EXPECT_EQ(map_["2:1:embedded"]["3:0:string"].as_string(), "x");
  ASSERT_NE(map_.find("2:1:embedded"), nullptr);
  EXPECT_EQ(map_.find("2:0:embedded"), nullptr);
}

// On a value that is no map both find and the index operator throw TypeError, and the messages
// differ in the operation they name.
TEST_F(QuillonLookup, NamesTheMissingKeyAndTheKindThatIsNoMap) {
  try {
    map_["2:1:embedded"]["9:0:string"];
    FAIL();
  } catch (const Quillon::MissingKey& e) {
    EXPECT_STREQ(e.what(), R"(Missing hash key: "9:0:string")");
  }
  try {
    map_["1:0:varint"]["x"];
    FAIL();
  } catch (const Quillon::TypeError& e) {
    EXPECT_STREQ(e.what(), "Expected Hash for #[](key : String), not Int64");
  }
  try {
    map_["2:1:embedded"]["3:0:string"].find("x");
    FAIL();
  } catch (const Quillon::TypeError& e) {
    EXPECT_STREQ(e.what(), "Expected Hash for #[]?(key : String), not String");
  }
  EXPECT_THROW(map_["1:0:varint"].as_string(), Quillon::TypeError);
}

// Setting b again keeps its place before c, while the new key d goes to the end.
TEST(QuillonTaggedMap, SetReplacesInPlaceAndRemoveKeepsOrder) {
  TaggedMap map{{"a", 1}, {"b", 2}, {"c", 3}};
  map.set("b", 20);
  map.set("d", 4);
  EXPECT_TRUE(map.remove("a"));
  EXPECT_FALSE(map.remove("a"));
  EXPECT_EQ(boost::json::serialize(Any::cast_json(Any(map))), R"({"b":20,"c":3,"d":4})");
}

// Field 9 stands first to show that members are not sorted by number.
TEST(QuillonCastJson, GivesTheWritersFormInTheSameOrder) {
  Any value(TaggedMap{
      {"9:0:string", "t"},
      {"1:1:varint", std::int64_t{-3}},
      {"2:2:float64", 1.5},
      {"3:3:bytes", Quillon::Bytes{0, 255}},
      {"4:4:embedded", TaggedMap{{"5:0:varint", 7}}},
  });
  EXPECT_EQ(boost::json::serialize(Any::cast_json(value)),
            R"({"9:0:string":"t","1:1:varint":-3,"2:2:float64":1.5E0,"3:3:bytes":[0,255],)"
            R"("4:4:embedded":{"5:0:varint":7}})");
}

// The input literal is split after \x04 because C and A are hexadecimal digits and would be taken
// into the escape.
TEST(QuillonCastJson, AnEditedDecodedMapWritesBack) {
  // Turn a nested Base64 field into plain text after the other fields, as cursors are rewritten.
  Any message = Any::from_io(std::string("\x08\x01\x12\x04"
                                         "CAU=",
                                         8),
                             false);
  const Any inner = message["2:1:base64"];
  std::string inner_bytes;
  Any::from_json(Any::cast_json(inner), inner_bytes);
  message.as_map().remove("2:1:base64");
  message.as_map().set("2:1:string", std::string("unpadded"));
  std::string out;
  Any::from_json(Any::cast_json(message), out);
  // The changed field comes last because it was removed and set anew, and its length byte is 8 for
  // the eight letters.
  EXPECT_EQ(out, std::string("\x08\x01\x12\x08unpadded", 12));
  EXPECT_EQ(inner_bytes, std::string("\x08\x05", 2));
}

}  // namespace
