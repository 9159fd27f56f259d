/*
 * Checks encode_token and decode_token, which turn a tagged map into URL-ready text and back.
 * Encoding writes the message, then URL-safe Base64, then escapes the padding as %3D; decoding
 * goes the other way. Every row is used by two tests: one writes the token from a hand-written
 * map, the other reads it and must get the same token when writing the result again.
 */
#include "lib/quillon/token.hpp"

#include "lib/quillon/error.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace {

// The two maps of a row usually differ as text though they describe the same token, because
// reading adds the position to each key and guesses the kinds afresh.
struct TokenCase {
  const char* token;
  // The tagged map the token is written from.
  const char* written_from;
  // What reading the token gives.
  const char* read_as;
};

// One fixture serves the three tables below, so a row added to any of them runs through both
// tests.
class QuillonToken : public testing::TestWithParam<TokenCase> {};

// Keys in written_from may leave out the position, since writing uses just the field number and
// the kind.
TEST_P(QuillonToken, IsWrittenFromItsTaggedMap) {
  EXPECT_EQ(Quillon::encode_token(boost::json::parse(GetParam().written_from)), GetParam().token);
}

TEST_P(QuillonToken, ReadsBackAndWritesBackUnchanged) {
  Quillon::Any read = Quillon::decode_token(GetParam().token);
  boost::json::value json = Quillon::Any::cast_json(read);
  // Both sides are serialized the same way, so line breaks and indentation in the raw literals do
  // not matter, but the order of members does.
  EXPECT_EQ(boost::json::serialize(json), boost::json::serialize(boost::json::parse(GetParam().read_as)));
  // This writes from the map as read, with its positions and guessed kinds, and not from
  // written_from, so a wrong guess that altered the bytes would show here.
  EXPECT_EQ(Quillon::encode_token(json), GetParam().token);
}

// An empty embedded message and an empty string are both written as a length of zero, so nothing
// tells them apart afterwards. That is why 8:embedded with an empty object is read back as
// 8:0:string, and why the token still comes out the same.
INSTANTIATE_TEST_SUITE_P(
    ChannelTabParams, QuillonToken,
    testing::Values(TokenCase{"EglwbGF5bGlzdHMYBCABMAHyBgQKAkIA",
                              R"({"2:string": "playlists", "3:varint": 4, "4:varint": 1, "6:varint": 1,
                      "110:embedded": {"1:embedded": {"8:string": ""}}})",
                              R"({"2:0:string": "playlists", "3:1:varint": 4, "4:2:varint": 1,
                      "6:3:varint": 1, "110:4:embedded": {"1:0:embedded": {"8:0:string": ""}}})"},
                    TokenCase{"EglwbGF5bGlzdHMYAiABMAHyBgQKAkIA",
                              R"({"2:string": "playlists", "3:varint": 2, "4:varint": 1, "6:varint": 1,
                      "110:embedded": {"1:embedded": {"8:embedded": {}}}})",
                              R"({"2:0:string": "playlists", "3:1:varint": 2, "4:2:varint": 1,
                      "6:3:varint": 1, "110:4:embedded": {"1:0:embedded": {"8:0:string": ""}}})"},
                    TokenCase{"EglwbGF5bGlzdHMYAyABMAHyBgQKAkIA",
                              R"({"2:string": "playlists", "3:varint": 3, "4:varint": 1, "6:varint": 1,
                      "110:embedded": {"1:embedded": {"8:embedded": {}}}})",
                              R"({"2:0:string": "playlists", "3:1:varint": 3, "4:2:varint": 1,
                      "6:3:varint": 1, "110:4:embedded": {"1:0:embedded": {"8:0:string": ""}}})"},
                    TokenCase{"Eghwb2RjYXN0c_IGBQoDugEA",
                              R"({"2:string": "podcasts", "110:embedded": {"1:embedded": {"23:embedded": {}}}})",
                              R"({"2:0:string": "podcasts",
                      "110:1:embedded": {"1:0:embedded": {"23:0:string": ""}}})"},
                    TokenCase{"EghyZWxlYXNlc_IGBQoDsgEA",
                              R"({"2:string": "releases", "110:embedded": {"1:embedded": {"22:embedded": {}}}})",
                              R"({"2:0:string": "releases",
                      "110:1:embedded": {"1:0:embedded": {"22:0:string": ""}}})"},
                    TokenCase{"Egdjb3Vyc2Vz8gYFCgPCAQA%3D",
                              R"({"2:string": "courses", "110:embedded": {"1:embedded": {"24:embedded": {}}}})",
                              R"({"2:0:string": "courses",
                      "110:1:embedded": {"1:0:embedded": {"24:0:string": ""}}})"},
                    TokenCase{"EghjaGFubmVscw%3D%3D", R"({"2:string": "channels"})", R"({"2:0:string": "channels"})"},
                    TokenCase{"Egh0cmVuZGluZw%3D%3D", R"({"2:string": "trending"})", R"({"2:0:string": "trending"})"},
                    TokenCase{"EgVwb3N0c_IGBAoCSgA%3D",
                              R"({"2:string": "posts", "110:embedded": {"1:embedded": {"9:embedded": {}}}})",
                              R"({"2:0:string": "posts",
                      "110:1:embedded": {"1:0:embedded": {"9:0:string": ""}}})"}));

// Field 30 has the key 240, which takes two varint bytes, f0 01. With the value 01 the first
// message is three bytes long, so its token needs no padding, while the second has eleven bytes
// and ends in one escaped equals sign.
INSTANTIATE_TEST_SUITE_P(SearchFilters, QuillonToken,
                         testing::Values(TokenCase{"8AEB", R"({"30:varint": 1})", R"({"30:0:varint": 1})"},
                                         TokenCase{
                                             "EgQQASABSCjwAQE%3D",
                                             R"({"2:embedded": {"2:varint": 1, "4:varint": 1}, "9:varint": 40,
                      "30:varint": 1})",
                                             R"({"2:0:embedded": {"2:0:varint": 1, "4:1:varint": 1}, "9:1:varint": 40,
                      "30:2:varint": 1})"}));

// A base64 member is a message encoded to Base64 text inside the outer message, and the whole is
// encoded once more. The inner padding stays a plain equals sign; just the padding of the finished
// token is escaped. The zero in field 104 is written out and not left away, so that message is not
// empty and reads back as embedded.
INSTANTIATE_TEST_SUITE_P(
    NestedTokens, QuillonToken,
    testing::Values(TokenCase{"CgtkUXc0dzlXZ1hjURIQQ2dOaGMzSVNBbVZ1R2dBPRgBKjNlbmdhZ2VtZW50LXBhbmVsLXNlYXJj"
                              "aGFibGUtdHJhbnNjcmlwdC1zZWFyY2gtcGFuZWwwATgBQAE%3D",
                              R"({"1:0:string": "dQw4w9WgXcQ",
                      "2:base64": {"1:string": "asr", "2:string": "en", "3:string": ""},
                      "3:varint": 1,
                      "5:string": "engagement-panel-searchable-transcript-search-panel",
                      "6:varint": 1, "7:varint": 1, "8:varint": 1})",
                              R"({"1:0:string": "dQw4w9WgXcQ",
                      "2:1:base64": {"1:0:string": "asr", "2:1:string": "en", "3:2:string": ""},
                      "3:2:varint": 1,
                      "5:3:string": "engagement-panel-searchable-transcript-search-panel",
                      "6:4:varint": 1, "7:5:varint": 1, "8:6:varint": 1})"},
                    TokenCase{"4qmFsgIrEgdWTFBMYWJjGhhDQUY2QjFCVU9rTktXVUxDQmdJSUFBPT2aAgVQTGFiYw%3D%3D",
                              R"({"80226972:embedded": {"2:string": "VLPLabc",
                      "3:base64": {"1:varint": 1, "15:string": "PT:CJYB",
                                   "104:embedded": {"1:0:varint": 0}},
                      "35:string": "PLabc"}})",
                              R"({"80226972:0:embedded": {"2:0:string": "VLPLabc",
                      "3:1:base64": {"1:0:varint": 1, "15:1:string": "PT:CJYB",
                                     "104:2:embedded": {"1:0:varint": 0}},
                      "35:2:string": "PLabc"}})"}));

// The same bytes make a strict from_io throw, so decode_token must be reading leniently. A caller
// cannot tell from the result that something was cut off.
TEST(QuillonDecodeToken, KeepsTheFieldsBeforeDamage) {
  // "CAUQ" is 08 05 10: field 2's value is cut off.
  Quillon::Any read = Quillon::decode_token("CAUQ");
  EXPECT_EQ(boost::json::serialize(Quillon::Any::cast_json(read)), R"({"1:0:varint":5})");
  // The damaged field leaves no entry behind, not even one with a zero value, so asking for it
  // fails like any absent key.
  EXPECT_THROW(read["2:1:varint"], Quillon::MissingKey);
}

// Leniency covers the message and not the text around it: a token that cannot be decoded to bytes
// throws and gives no empty map.
TEST(QuillonDecodeToken, RefusesTextThatIsNoBase64) {
  EXPECT_THROW(Quillon::decode_token("not a token!"), Quillon::Base64Error);
}

}  // namespace
