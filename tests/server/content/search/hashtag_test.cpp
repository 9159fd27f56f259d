// The hashtag feed's token, compared with tokens encoded by hand from the protobuf wire
// format (field keys, varints, length-delimited fields, the nested URL-safe Base64 texts).
#include "server/content/search/hashtag.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TokenCase {
  const char* name;
  std::string hashtag;
  std::int32_t start_index;
  std::string want;
};

class HashtagToken : public testing::TestWithParam<TokenCase> {};

TEST_P(HashtagToken, EncodesTheFeedMessage) {
  const std::string token = Pavona::Hashtag::generate_continuation(GetParam().hashtag, GetParam().start_index);
  EXPECT_EQ(token, GetParam().want);
  EXPECT_EQ(token.find_first_of("=+/"), std::string::npos);
  EXPECT_EQ(Pavona::Hashtag::generate_continuation(GetParam().hashtag, GetParam().start_index), token);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HashtagToken,
    testing::Values(
        // Position field 1 as the one-byte varint 0.
        TokenCase{
            "FirstPage", "music", 0,
            "4qmFsgJIEglGRWhhc2h0YWcaJENEeDZDRU5CUVZGQlFUMDk2Z1VMQ2dWdGRYTnBZeEFBR0FFPZoCFGJyb3dzZS1mZWVkRkVoYXNodGFn"},
        TokenCase{
            "ThirdPage", "music", 120,
            "4qmFsgJIEglGRWhhc2h0YWcaJENEeDZDRU5JWjFGQlFUMDk2Z1VMQ2dWdGRYTnBZeEFBR0FFPZoCFGJyb3dzZS1mZWVkRkVoYXNodGFn"},
        // A negative index is the ten-byte varint of its two's complement; the padding of the
        // outer Base64 travels as "%3D".
        TokenCase{
            "NegativeIndex", "music", -60,
            "4qmFsgJYEglGRWhhc2h0YWcaNENEeDZGRU5OVkY5ZlgxOWZYMTlmWDE5M1JWRkJRVDA5NmdVTENnVnRkWE5wWXhBQUdBRT2aAhRicm9"
            "3c2UtZmVlZEZFaGFzaHRhZw%3D%3D"},
        // The text is written as given, bytes for bytes, whatever it holds.
        TokenCase{
            "AnyText", "\xE6\x97\xA5\xE6\x9C\xAC /+", 60,
            "4qmFsgJMEglGRWhhc2h0YWcaKENEeDZDRU5FZDFGQlFUMDk2Z1VQQ2dubWw2WG1uS3dnTHlzUUFCZ0KaAhRicm93c2UtZmVlZEZFaGF"
            "zaHRhZw%3D%3D"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
