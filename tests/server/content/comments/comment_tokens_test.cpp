/*
 * Checks the continuation tokens for video comments and community post comments. Most tests decode
 * a token and look up fields by keys made of the field number, the place in the message counted
 * from 0 and the type, so a field moved within its message fails too. The others undo the form
 * encoding and the Base64 to compare raw bytes, for details that the decoded fields do not show.
 */
#include "server/content/comments/comment_tokens.hpp"

#include "lib/percent/percent.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/token.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Pavona::Comments::community_post_comments_token;
using Pavona::Comments::produce_continuation;

struct SortCase {
  const char* sort_by;
  std::int64_t want;
};

class VideoTokenSort : public testing::TestWithParam<SortCase> {};

// The video id must appear twice, in the outer message and again beside the order number in the
// page message. With an empty cursor the page message still carries both.
TEST_P(VideoTokenSort, CarriesTheOrderNumberBesideTheVideo) {
  const Quillon::Any token = Quillon::decode_token(produce_continuation("dQw4w9WgXcQ", "", GetParam().sort_by));
  EXPECT_EQ(token["2:0:embedded"]["2:0:string"].as_string(), "dQw4w9WgXcQ");
  EXPECT_EQ(token["3:1:varint"].as_int64(), 6);
  const Quillon::Any& page = token["6:2:embedded"];
  EXPECT_EQ(page["4:1:embedded"]["4:0:string"].as_string(), "dQw4w9WgXcQ");
  EXPECT_EQ(page["4:1:embedded"]["6:1:varint"].as_int64(), GetParam().want);
  EXPECT_EQ(page["5:2:varint"].as_int64(), 20);
}

// The words are matched exactly, case included: "NEW" gets 0 like any unknown or empty word, and
// nothing throws.
INSTANTIATE_TEST_SUITE_P(Orders, VideoTokenSort,
                         testing::Values(SortCase{"top", 0}, SortCase{"new", 1}, SortCase{"newest", 1},
                                         SortCase{"NEW", 0}, SortCase{"oldest", 0}, SortCase{"", 0}));

// The numbers 0 and 1 each take one varint byte, so the tokens differ in one byte. Equal sizes
// also show that the zero is written out and not omitted as a default; the size check must come
// first, since the loop indexes both strings by the length of one.
TEST(VideoToken, OrdersDifferOnlyInTheirOrderNumber) {
  const std::string top = Quillon::base64_decode(Percent::form_decode(produce_continuation("abc", "", "top")));
  const std::string fresh = Quillon::base64_decode(Percent::form_decode(produce_continuation("abc", "", "new")));
  ASSERT_EQ(top.size(), fresh.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < top.size(); ++i) differing += top[i] != fresh[i];
  EXPECT_EQ(differing, 1u);
  EXPECT_EQ(produce_continuation("abc", "", "newest"), produce_continuation("abc", "", "new"));
}

// The cursor goes in as it stands, as the first field of the page message.
TEST(VideoToken, PlacesARawCursorInThePageMessage) {
  const Quillon::Any token = Quillon::decode_token(produce_continuation("abc", "ADSJ_i1-rest", "top"));
  EXPECT_EQ(token["6:2:embedded"]["1:0:string"].as_string(), "ADSJ_i1-rest");
}

TEST(VideoToken, WritesTheMinusOneAsTenByteVarintAndTheWebOrigin) {
  const std::string bytes = Quillon::base64_decode(Percent::form_decode(produce_continuation("abc", "", "top")));
  // Field 36 of message V: tag 0xa2 0x02, length 13: field 5 (tag 0x28) with ten bytes, field 8.
  const std::string minus_one = std::string("\x28\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11);
  // As a varint, -1 is extended to 64 bits at seven bits a byte: nine 0xff bytes carry 63 bits and
  // the final 0x01 the last one. With the tag that makes the 11 bytes searched for.
  EXPECT_NE(bytes.find(minus_one), std::string::npos);
  EXPECT_NE(bytes.find("https://www.youtube.com"), std::string::npos);
}

TEST(Tokens, UseTheUrlSafeAlphabetWithEncodedPadding) {
  for (const std::string& token :
       {produce_continuation("dQw4w9WgXcQ", "", "top"), produce_continuation("a", "", "new"),
        produce_continuation("ab", "ADSJx", "top"), community_post_comments_token("UgkxPOST", "UCchan", "top")}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(token.find('+'), std::string::npos);
    EXPECT_EQ(token.find('/'), std::string::npos);
    EXPECT_EQ(token.find('='), std::string::npos);
    const std::size_t bytes = Quillon::base64_decode(Percent::form_decode(token)).size();
    // Base64 pads by the remainder of the length: 100 bytes leave 1 over and need two signs, 101
    // leave 2 and need one, 102 need none.
    const std::string padding = bytes % 3 == 1 ? "%3D%3D" : bytes % 3 == 2 ? "%3D" : "";
    // The second half rules out one sign too many, which the first half alone would let through.
    EXPECT_TRUE(token.ends_with(padding) && !token.ends_with(padding + "%3D")) << bytes;
  }
}

TEST(CommunityPostToken, HoldsThePostAndChannelInPlainBase64Parameters) {
  const std::string text = community_post_comments_token("UgkxPOST", "UCchan", "new");
  const Quillon::Any token = Quillon::decode_token(text);
  const Quillon::Any& browse = token["80226972:0:embedded"];
  EXPECT_EQ(browse["2:0:string"].as_string(), "FEcomment_post_detail_page_web_top_level");
  // The decoder unfolds this text field into a message, so the lookups below can go on into it as
  // if it were embedded.
  const Quillon::Any& params = browse["3:1:base64"];
  EXPECT_EQ(params["2:0:string"].as_string(), "posts");
  const Quillon::Any& post = params["53:1:embedded"]["4:0:embedded"];
  EXPECT_EQ(post["6:0:varint"].as_int64(), 1);
  EXPECT_EQ(post["15:1:varint"].as_int64(), 2);
  EXPECT_EQ(post["29:3:string"].as_string(), "UCchan");
  EXPECT_EQ(post["30:4:string"].as_string(), "UgkxPOST");
  EXPECT_EQ(params["53:1:embedded"]["8:2:string"].as_string(), "comments-section");
  // Only the outer token is form-encoded: the parameter text inside it is bare Base64.
  const std::string outer = Quillon::base64_decode(Percent::form_decode(text));
  EXPECT_EQ(outer.find('%'), std::string::npos);
}

}  // namespace
