/*
 * Checks that a stream format's JSON turns into a usable address, taken from the signatureCipher
 * query if there is one and from url otherwise. Input that yields no valid address gives an empty
 * string, not an exception.
 */
#include "server/content/videos/convert_url.hpp"

#include "lib/json/parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace Parser = Pavona::Videos::Parser;

// The name becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores.
struct Case {
  std::string name;
  std::string format;
  std::string want;
};

class StreamConvertUrl : public testing::TestWithParam<Case> {};

TEST_P(StreamConvertUrl, RepairsTheStreamAddress) {
  EXPECT_EQ(Parser::convert_url(Json::parse_object(GetParam().format)), GetParam().want);
}

// Decoding the cipher query removes one level of escaping, so n=x%252Fy becomes n=x%2Fy and stays
// escaped in the result. A bare "sig" parameter comes back as "sig=".
INSTANTIATE_TEST_SUITE_P(
    Formats, StreamConvertUrl,
    testing::Values(
        Case{"query_reencoded", R"({"url":"https://r1.example/videoplayback?expire=1&mime=video%2Fmp4&x=a+b&sig"})",
             "https://r1.example/videoplayback?expire=1&mime=video%2Fmp4&x=a+b&sig="},
        Case{"no_query", R"({"url":"https://r1.example/videoplayback"})", "https://r1.example/videoplayback"},
        Case{
            "cipher_url_without_signature",
            R"({"signatureCipher":"s=AB%3DC&sp=sig&url=https%3A%2F%2Fr2.example%2Fvideoplayback%3Fid%3D7%26n%3Dx%252Fy"})",
            "https://r2.example/videoplayback?id=7&n=x%2Fy"},
        Case{"cipher_wins_over_url",
             R"({"url":"https://ignored.example/","signatureCipher":"url=https%3A%2F%2Fr3.example%2Fv%3Fa%3D1"})",
             "https://r3.example/v?a=1"},
        Case{"bad_port", R"({"url":"https://r1.example:99999999/videoplayback?a=1"})", ""},
        Case{"line_break", R"({"url":"https://r1.example/v\r\nX-Injected: 1?a=1"})", ""},
        Case{"no_url", R"({"itag":18})", ""}, Case{"url_not_text", R"({"url":18})", ""},
        Case{"cipher_without_url", R"({"signatureCipher":"s=abc&sp=sig"})", ""}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
