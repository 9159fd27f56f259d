/*
 * Checks two small text builders against fixed values: the topic that a subscribed id turns into,
 * and the keyed signatures that guard the feed callback. The topic cases run through one
 * parameterized test, since they differ in input and result alone. The signing cases compare with
 * constants computed elsewhere, so a change to the signed text or to the hash shows up even if the
 * server's own functions still agree with one another.
 */
#include "server/content/jobs/subscribe_to_feeds_job.hpp"
#include "server/content/users/feed_hub_signing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The topic of each kind of id.
struct TopicCase {
  std::string id;
  std::string topic;
};

class FeedTopic : public ::testing::TestWithParam<TopicCase> {};

TEST_P(FeedTopic, NamesTheKindOfId) { EXPECT_EQ(Pavona::Jobs::feed_topic(GetParam().id), GetParam().topic); }

// A channel id is UC and 22 more characters: 24 pass, 23 and 25 do not, nor does one with a dot
// among them. A playlist id needs a known prefix and enough characters after it: UUabcdefghij (12
// in all) passes and UUabcdefghi (11) does not. An id that fits neither form, the empty one
// included, comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Ids, FeedTopic,
    ::testing::Values(TopicCase{"UCsXVk37bltHxD1rDPwtNM8Q", "channel_id=UCsXVk37bltHxD1rDPwtNM8Q"},
                      TopicCase{"UC-_aaaaaaaaaaaaaaaaaaaa", "channel_id=UC-_aaaaaaaaaaaaaaaaaaaa"},
                      TopicCase{"UCsXVk37bltHxD1rDPwtNM8", "UCsXVk37bltHxD1rDPwtNM8"},
                      TopicCase{"UCsXVk37bltHxD1rDPwtNM8QQ", "UCsXVk37bltHxD1rDPwtNM8QQ"},
                      TopicCase{"UCsXVk37bltHxD1rDPwtN.8Q", "UCsXVk37bltHxD1rDPwtN.8Q"},
                      TopicCase{"PLBCF2DAC6FFB574DE5F1A9D1E0C9F7D01", "playlist_id=PLBCF2DAC6FFB574DE5F1A9D1E0C9F7D01"},
                      TopicCase{"OLAK5uy_k9hVqvCe3L2jFBhTqWBzqIR2O9Rcbtpho",
                                "playlist_id=OLAK5uy_k9hVqvCe3L2jFBhTqWBzqIR2O9Rcbtpho"},
                      TopicCase{"UUabcdefghij", "playlist_id=UUabcdefghij"}, TopicCase{"UUabcdefghi", "UUabcdefghi"},
                      TopicCase{"PLabc def ghij", "PLabc def ghij"}, TopicCase{"", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Values worked out apart from the server (Python's hmac module) for one key: the callback's
// signature is HMAC-SHA1 of "time:nonce", the hub's secret HMAC-SHA256 of a fixed label.
TEST(FeedHubSigning, MatchesValuesWorkedOutElsewhere) {
  EXPECT_EQ(Pavona::Users::feed_callback_signature("key-for-the-test", "1700000000", "0a1b2c3d"),
            "4b044d7045e08fa83ac93edce2841492f3e2e08b");
  // The path carries the time and the nonce in clear before the same 40 hex digits as above, so
  // the signature can be worked out again from the path and the key.
  EXPECT_EQ(Pavona::Users::feed_callback_path("key-for-the-test", "1700000000", "0a1b2c3d"),
            "/feed/webhook/v1:1700000000:0a1b2c3d:4b044d7045e08fa83ac93edce2841492f3e2e08b");
  EXPECT_EQ(Pavona::Users::feed_hub_secret("key-for-the-test"),
            "c481fd9d12ec9da8fd020af86985a6b2262aae51ee7d985cd37d0d394e47a6c4");
}

// The secret tells nothing of the key and changes with it.
TEST(FeedHubSigning, TheSecretIsNotTheKey) {
  const std::string one = Pavona::Users::feed_hub_secret("first key");
  const std::string two = Pavona::Users::feed_hub_secret("second key");
  EXPECT_NE(one, two);
  // SHA-256 gives 32 bytes, written as 64 hex digits whatever the length of the key.
  EXPECT_EQ(one.size(), 64u);
  EXPECT_EQ(one.find("first key"), std::string::npos);
  // Time and nonce are equal on both sides, so the key alone can make the signatures differ.
  EXPECT_NE(Pavona::Users::feed_callback_signature("first key", "1", "00000000"),
            Pavona::Users::feed_callback_signature("second key", "1", "00000000"));
}

}  // namespace
