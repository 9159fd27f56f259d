/*
 * Feeds hand-written platform items to the document writer and compares the JSON it returns, with
 * no platform or pool involved. The fixture parses a list of items, has it written for one fixed
 * channel, and parses the result again; most cases change one part of a standard post and look at
 * the member it governs. The cursor tests work below that level, on tokens built from tagged maps
 * by the same helpers that give the list tests their continuation tokens. Expected texts are often
 * compared whole, so member order counts as well as values.
 */
#include "server/content/channels/community_document.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "server/content/channels/community_cursor.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using boost::json::value;

// Bytes of a tagged map, in URL-safe Base64 with padding (not form-encoded).
std::string b64(const char* tagged_map, bool padded = true) {
  // In protobuf encoding {"1:varint": 5} becomes the two bytes 08 05, so the padded text is "CAU="
  // and the unpadded one "CAU".
  std::string bytes;
  Quillon::Any::from_json(Json::parse(tagged_map), bytes);
  return padded ? Quillon::base64_url_encode(bytes) : Quillon::base64_url_encode_unpadded(bytes);
}

// A platform token whose inner message (field 3 of field 80226972) is `inner`.
std::string platform_token(const std::string& inner_base64) {
  boost::json::object browse;
  // A channel that no expected cursor holds: a cursor that kept this field would not match.
  browse["2:string"] = "UCother";
  browse["3:string"] = inner_base64;
  boost::json::object outer;
  outer["80226972:embedded"] = std::move(browse);
  return Quillon::encode_token(outer);
}

// One post of the posts tab.
std::string post() {
  // Returned by value, so each test can cut and edit its own copy. Some edits go by position or by
  // member name, so the text has to keep its two closing braces at the very end and its names as
  // they are.
  return R"({"backstagePostThreadRenderer": {"post": {"backstagePostRenderer": {
    "postId": "UgkxPOST",
    "authorText": {"runs": [{"text": "Some Channel"}]},
    "authorEndpoint": {"browseEndpoint": {"browseId": "UCowner"},
                       "commandMetadata": {"webCommandMetadata": {"url": "/@some"}}},
    "authorThumbnail": {"thumbnails": [{"url": "https://yt3.ggpht.com/a=s48-c-k"}]},
    "contentText": {"runs": [{"text": "Hello & welcome"}]},
    "publishedTimeText": {"runs": [{"text": "2 days ago"}]},
    "actionButtons": {"commentActionButtonsRenderer": {
      "likeButton": {"toggleButtonRenderer": {"accessibilityData": {"accessibilityData": {"label": "1,234 likes"}}}},
      "replyButton": {"buttonRenderer": {"text": {"simpleText": "1.2K"}}}}}}}}})";
}

class Community : public testing::Test {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  // Holds the time still for the whole test, so "2 days ago" can be compared with an exact second.
  TestSupport::FixedClock clock_;

  // "UCowner" is also the author's id in post(), which makes the standard post one by the
  // channel's owner. The parsed items stay in a local because the writer is handed the array
  // inside them.
  static value document(const std::string& items_json, bool single = false) {
    const value items = Json::parse(items_json);
    return Json::parse(Pavona::extract_channel_community(items.as_array(), "UCowner", "en-US", "", single));
  }
  // The first post of a page of one post whose renderer has the members of `extra` (", " and
  // members) in place of its own.
  static value first_post(const std::string& extra) {
    value item = Json::parse(post());
    // A reference into the item, so the changes below are in the text serialized at the end.
    boost::json::object& renderer =
        item.at("backstagePostThreadRenderer").at("post").at("backstagePostRenderer").as_object();
    // Drops the text up to the first comma, so that comma has to be the leading one: ", "a": 1"
    // becomes "{ "a": 1}".
    const value members = Json::parse("{" + extra.substr(extra.find(',') + 1) + "}");
    for (const auto& member : members.as_object()) {
      // Replaces a member as a whole, without merging. New "actionButtons" with only a like button
      // therefore take the reply button away as well.
      renderer[member.key()] = member.value();
    }
    // Throws when the item wrote no post, which fails the calling test instead of letting it
    // compare nothing.
    return document("[" + boost::json::serialize(item) + "]").at("comments").at(0);
  }
};

// The key lists are compared in order, and they also show what is left out: this post has no
// attachment and no reply entry point, so neither "attachment" nor "replies" appears.
TEST_F(Community, WritesAPostWithItsKeysInOrder) {
  const value doc = document("[" + post() + "]");
  const boost::json::object& top = doc.as_object();
  std::vector<std::string> keys;
  for (const auto& member : top) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"authorId", "comments"}));
  const boost::json::object& p = doc.at("comments").at(0).as_object();
  keys.clear();
  for (const auto& member : p) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"author", "authorThumbnails", "authorId", "authorUrl", "isEdited",
                                            "content", "contentHtml", "published", "publishedText", "likeCount",
                                            "replyCount", "commentId", "authorIsChannelOwner"}));
  EXPECT_EQ(p.at("author"), "Some Channel");
  // Six sizes come from the single thumbnail given. Only the size in the URL changes: "=s48-c-k"
  // becomes "=s512-c-k" in the last, and the first is 32 wide.
  EXPECT_EQ(p.at("authorThumbnails").as_array().size(), 6u);
  EXPECT_EQ(p.at("authorThumbnails").at(5).at("url"), "https://yt3.ggpht.com/a=s512-c-k");
  EXPECT_EQ(p.at("authorThumbnails").at(0).at("width"), 32);
  EXPECT_EQ(p.at("content"), "Hello & welcome");
  // Only the HTML form is escaped; "content" above keeps the bare ampersand.
  EXPECT_EQ(p.at("contentHtml"), "Hello &amp; welcome");
  // "2 days ago" counts back 48 hours from the fixed clock and is written as whole seconds since
  // the epoch.
  const auto two_days_ago = TestSupport::kFixedNow - std::chrono::hours(48);
  EXPECT_EQ(p.at("published"),
            std::chrono::duration_cast<std::chrono::seconds>(two_days_ago.time_since_epoch()).count());
  EXPECT_EQ(p.at("publishedText"), "2 days ago");
  // "1,234 likes" loses its comma and gives 1234; the reply button's "1.2K" is 1.2 times 1000, so
  // 1200.
  EXPECT_EQ(p.at("likeCount"), 1234);
  EXPECT_EQ(p.at("replyCount"), 1200);
  EXPECT_EQ(p.at("commentId"), "UgkxPOST");
  EXPECT_EQ(p.at("authorIsChannelOwner"), true);
}

struct LikeCase {
  const char* label;
  std::int64_t want;
};

class LikeLabels : public Community, public testing::WithParamInterface<LikeCase> {};

// The new "actionButtons" hold just the label under test, closed by six braces for the six objects
// opened before it.
TEST_P(LikeLabels, AreReadWithTheirMagnitude) {
  const std::string extra = std::string(R"(, "actionButtons": {"commentActionButtonsRenderer": {"likeButton":
    {"toggleButtonRenderer": {"accessibilityData": {"accessibilityData": {"label": ")") +
                            GetParam().label + R"("}}}}}})";
  EXPECT_EQ(first_post(extra).at("likeCount"), GetParam().want) << GetParam().label;
}

// A magnitude letter may be small or follow a space, as in "12k" and "2 B", but the k of "7
// kittens" begins a word and leaves 7. No digits give 0. So do 3,000,000,000 and 99,999,999,999,
// both above 2,147,483,647, the largest signed 32-bit number, while 2,000,000,000 is kept.
INSTANTIATE_TEST_SUITE_P(Labels, LikeLabels,
                         testing::Values(LikeCase{"1,234 likes", 1234}, LikeCase{"1.2K likes", 1200},
                                         LikeCase{"Like this post along with 3.4M other people", 3400000},
                                         LikeCase{"12k", 12000}, LikeCase{"2 B", 2000000000}, LikeCase{"5 likes", 5},
                                         LikeCase{"Like", 0}, LikeCase{"3B likes", 0}, LikeCase{"99999999999 likes", 0},
                                         LikeCase{"7 kittens", 7}));

// A reply entry point in several forms, and whether "replies" appears.
struct ReplyCase {
  // Becomes part of the test's name, so it has to be unique among the cases and made of letters,
  // digits and underscores.
  const char* name;
  // JSON for the "comments" member; the word TOKEN in it is a placeholder that the test fills in.
  const char* entry_point;
  int count;  // -1: no "replies"
};

class ReplyEntryPoints : public Community, public testing::WithParamInterface<ReplyCase> {};

// Its inner message is {"1:varint": 5}, the very text the test expects back as the continuation.
const std::string kReplyToken = platform_token(b64(R"({"1:varint": 5})"));

TEST_P(ReplyEntryPoints, GiveRepliesOnlyWithACountAndAToken) {
  std::string entry_point = GetParam().entry_point;
  // Forms without the placeholder are used as they are. The 5 is the length of "TOKEN".
  if (const std::size_t at = entry_point.find("TOKEN"); at != std::string::npos) {
    entry_point.replace(at, 5, kReplyToken);
  }
  // The last two characters of post() close the thread renderer and the item, so text put in
  // before them lands inside the thread renderer.
  std::string item = post();
  // Beside "post" inside the thread renderer.
  item.insert(item.size() - 2, R"(, "comments": )" + entry_point);
  const value p = document("[" + item + "]").at("comments").at(0);
  // A negative count means the member is absent altogether, not written with a count of zero.
  if (GetParam().count < 0) {
    EXPECT_FALSE(p.as_object().contains("replies"));
    return;
  }
  EXPECT_EQ(p.at("replies").at("replyCount"), GetParam().count);
  // The reader gets the cursor taken out of the platform's token, not the token itself.
  EXPECT_EQ(p.at("replies").at("continuation").as_string(), b64(R"({"1:varint": 5})"));
}

// The count is read from plain text and from runs alike, "1,001" giving 1001. The three cases with
// -1 have no continuations; their texts hold a number, hold no number, or are missing.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReplyEntryPoints,
    testing::Values(ReplyCase{"simple_text",
                              "{\"backstageCommentsRenderer\": {\"moreText\": {\"simpleText\": \"12 replies\"}, "
                              "\"continuations\": [{\"nextContinuationData\": {\"continuation\": \"TOKEN\"}}]}}",
                              12},
                    ReplyCase{"runs",
                              "{\"backstageCommentsRenderer\": {\"moreText\": {\"runs\": [{\"text\": \"1,001\"}]}, "
                              "\"continuations\": [{\"nextContinuationData\": {\"continuation\": \"TOKEN\"}}]}}",
                              1001},
                    ReplyCase{"count_without_token",
                              R"({"backstageCommentsRenderer": {"moreText": {"simpleText": "3 replies"}}})", -1},
                    ReplyCase{"no_digit", R"({"backstageCommentsRenderer": {"moreText": {"simpleText": "Reply"}}})",
                              -1},
                    ReplyCase{"no_text", R"({"backstageCommentsRenderer": {"moreText": {}}})", -1}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

struct AttachmentCase {
  const char* name;
  const char* attachment;
  // Compared as text, so spacing and member order must match what the serializer writes, which
  // puts no blanks between members.
  const char* want;  // the "attachment" object, compact
};

class Attachments : public Community, public testing::WithParamInterface<AttachmentCase> {};

TEST_P(Attachments, AreWrittenByKind) {
  const value p = first_post(std::string(R"(, "backstageAttachment": )") + GetParam().attachment);
  EXPECT_EQ(boost::json::serialize(p.at("attachment")), GetParam().want);
}

// Macros, because neighbouring string literals join into one at compile time and the cases hold
// plain character pointers.
#define IMAGE_1080x1350 R"({"url": "https://yt3.ggpht.com/i=w1080-h1350-p-nd", "width": 1080, "height": 1350})"
// What the 1080 by 1350 image becomes: the part of its URL after "=" gives way to each width, and
// the height keeps the ratio 1350/1080 = 1.25, so 320 gives 400 and 2000 gives 2500. Sizes wider
// than the source are listed too.
#define SIZES_1080x1350                                                    \
  R"([{"url":"https://yt3.ggpht.com/i=s320","width":320,"height":400},)"   \
  R"({"url":"https://yt3.ggpht.com/i=s560","width":560,"height":700},)"    \
  R"({"url":"https://yt3.ggpht.com/i=s640","width":640,"height":800},)"    \
  R"({"url":"https://yt3.ggpht.com/i=s1280","width":1280,"height":1600},)" \
  R"({"url":"https://yt3.ggpht.com/i=s2000","width":2000,"height":2500}])"

// A multi-image holds a list of size lists, one for each image. A poll choice has "image" only if
// it came with one, and "1.5K votes" gives 1500. Quiz choices carry "isCorrect" whether true or
// false. An unknown kind does not throw: it is written as an object that names the error.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Attachments,
    testing::Values(
        AttachmentCase{"image", R"({"backstageImageRenderer": {"image": {"thumbnails": [)" IMAGE_1080x1350 "]}}}",
                       R"({"type":"image","imageThumbnails":)" SIZES_1080x1350 "}"},
        AttachmentCase{
            "multi_image",
            R"({"postMultiImageRenderer": {"images": [{"backstageImageRenderer": {"image": {"thumbnails": [)" IMAGE_1080x1350
            "]}}}]}}",
            R"({"type":"multiImage","images":[)" SIZES_1080x1350 "]}"},
        AttachmentCase{
            "poll",
            R"({"pollRenderer": {"totalVotes": {"simpleText": "1.5K votes"}, "choices": [
                            {"text": {"runs": [{"text": "Yes"}]}},
                            {"text": {"runs": [{"text": "No"}]}, "image": {"thumbnails": [)" IMAGE_1080x1350 "]}}]}}",
            R"({"type":"poll","totalVotes":1500,"choices":[{"text":"Yes"},{"text":"No","image":)" SIZES_1080x1350
            "}]}"},
        AttachmentCase{
            "quiz",
            R"({"quizRenderer": {"totalVotes": {"simpleText": "12 answers"}, "choices": [
                            {"text": {"runs": [{"text": "A"}]}, "isCorrect": false},
                            {"text": {"runs": [{"text": "B"}]}, "isCorrect": true}]}})",
            R"({"type":"quiz","totalVotes":12,"choices":[{"text":"A","isCorrect":false},{"text":"B","isCorrect":true}]})"},
        AttachmentCase{"unknown", R"({"somethingNewRenderer": {}})",
                       R"({"type":"unknown","error":"Unrecognized attachment type."})"}),
    [](const testing::TestParamInfo<AttachmentCase>& info) { return std::string(info.param.name); });

TEST_F(Community, ReadsEditedDatesMissingPartsAndCommentThreads) {
  // The raw string needs its own delimiter x, since the text holds a closing bracket followed by a
  // quote, which would end a plain one.
  const value edited = first_post(R"x(, "publishedTimeText": {"runs": [{"text": "3 hours ago (edited)"}]})x");
  EXPECT_EQ(edited.at("isEdited"), true);
  // The "(edited)" mark moves into "isEdited" and is cut from the text shown.
  EXPECT_EQ(edited.at("publishedText"), "3 hours ago");

  value bare = Json::parse(post());
  boost::json::object& renderer =
      bare.at("backstagePostThreadRenderer").at("post").at("backstagePostRenderer").as_object();
  // Content and author endpoint are optional: the post is still written, with empty strings in
  // their members, and an author without an id does not count as the owner.
  renderer.erase("contentText");
  renderer.erase("authorEndpoint");
  const value p = document("[" + boost::json::serialize(bare) + "]").at("comments").at(0);
  EXPECT_EQ(p.at("content"), "");
  EXPECT_EQ(p.at("contentHtml"), "");
  EXPECT_EQ(p.at("authorId"), "");
  EXPECT_EQ(p.at("authorUrl"), "");
  EXPECT_EQ(p.at("authorIsChannelOwner"), false);

  // A comment thread is written as a post; other items write nothing.
  std::string thread = post();
  // The numbers 27, 6 and 21 are the lengths of the names replaced. Searching for "post" with its
  // quotes keeps the second edit from hitting "postId".
  thread.replace(thread.find("backstagePostThreadRenderer"), 27, "commentThreadRenderer");
  thread.replace(thread.find("\"post\""), 6, "\"comment\"");
  thread.replace(thread.find("backstagePostRenderer"), 21, "commentRenderer");
  // The second item is a post thread around a renderer of another kind, the third an unknown item.
  // Both are passed over without an error, leaving one post.
  const value list = document("[" + thread + R"(, {"backstagePostThreadRenderer": {"post": {"sharedPostRenderer": {}}}},
                                  {"somethingElse": {}}])");
  EXPECT_EQ(list.at("comments").as_array().size(), 1u);
}

// The continuation item gives the list its "continuation" and is not counted as a post.
TEST_F(Community, GivesTheListItsCursorAndTheSinglePostNone) {
  const std::string next = R"({"continuationItemRenderer": {"continuationEndpoint": {"continuationCommand":
                              {"token": ")" +
                           platform_token(b64(R"({"1:varint": 9})")) + R"("}}}})";
  const value list = document("[" + post() + "," + next + "]");
  EXPECT_EQ(list.at("continuation").as_string(), b64(R"({"1:varint": 9})"));
  EXPECT_EQ(list.at("comments").as_array().size(), 1u);

  // The same items again, token included, so the missing "continuation" is due to the single flag
  // alone. "singlePost" stands between the other two keys.
  const value single = document("[" + post() + "," + next + "]", true);
  std::vector<std::string> keys;
  for (const auto& member : single.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"authorId", "singlePost", "comments"}));
}

// The text of a message item picks the exception: the sentence about a missing channel gives
// NotFoundException, other text gives InfoException with that text as its message. A message
// without any text is an InfoException as well.
TEST_F(Community, RaisesThePlatformsMessagesAndBrokenPosts) {
  EXPECT_THROW(document(R"([{"messageRenderer": {"text": {"simpleText": "This channel does not exist."}}}])"),
               Pavona::NotFoundException);
  try {
    document(R"([{"messageRenderer": {"text": {"runs": [{"text": "This channel has no posts."}]}}}])");
    ADD_FAILURE() << "no error";
  } catch (const Pavona::InfoException& e) {
    EXPECT_STREQ(e.what(), "This channel has no posts.");
  }
  EXPECT_THROW(document(R"([{"messageRenderer": {"text": {}}}])"), Pavona::InfoException);
  // With no items there is no first one to look at, so an empty list throws instead of giving a
  // document without posts.
  EXPECT_THROW(document("[]"), std::out_of_range);
  EXPECT_THROW(document(R"([{"backstagePostThreadRenderer": {}}])"), Json::MissingMember);
  // Unlike the content and the endpoint, the author's name is required, and a post without it
  // fails the whole document.
  value no_author = Json::parse(post());
  no_author.at("backstagePostThreadRenderer").at("post").at("backstagePostRenderer").as_object().erase("authorText");
  EXPECT_THROW(document("[" + boost::json::serialize(no_author) + "]"), Json::MissingMember);
  // An attached playlist that does not read as one.
  EXPECT_THROW(first_post(R"(, "backstageAttachment": {"playlistRenderer": 5})"), Json::TypeError);
}

// The cursor keeps the token's inner message and turns its nested token into plain text.
TEST(CommunityCursor, RewritesTheNestedTokenAndDropsTheRest) {
  // The nested token goes in padded and is expected back unpadded, so the two forms differ in the
  // "=" at the end.
  const std::string nested = b64(R"({"1:varint": 7})");
  const std::string inner = b64((R"({"1:varint": 5, "2:string": "abc", "53:embedded": {"3:embedded":
                                   {"2:string": ")" +
                                 nested + R"(", "9:varint": 1}}})")
                                    .c_str());
  const std::string unpadded = b64(R"({"1:varint": 7})", false);
  // Field 9 now stands before field 2: the rewritten token is put at the end of its message. The
  // encoded texts are compared whole, so this order matters.
  const std::string want = b64((R"({"1:varint": 5, "2:string": "abc", "53:embedded": {"3:embedded":
                                  {"9:varint": 1, "2:string": ")" +
                                unpadded + R"("}}})")
                                   .c_str());
  EXPECT_EQ(Pavona::extract_channel_community_cursor(platform_token(inner)), want);
  // Without field 53 the inner message comes back as it was.
  EXPECT_EQ(Pavona::extract_channel_community_cursor(platform_token(b64(R"({"1:varint": 5, "2:string": "x"})"))),
            b64(R"({"1:varint": 5, "2:string": "x"})"));
}

TEST(CommunityCursor, RefusesTokensOfAnotherShape) {
  EXPECT_THROW(Pavona::extract_channel_community_cursor(""), Quillon::MissingKey);
  // Decodes well but has no field 80226972. The next case fails a step earlier, since it is not
  // Base64 at all.
  EXPECT_THROW(Pavona::extract_channel_community_cursor(b64(R"({"1:varint": 5})")), Quillon::MissingKey);
  EXPECT_THROW(Pavona::extract_channel_community_cursor("!!not base64!!"), Quillon::Base64Error);
  // One character over the limit. "A" is a valid Base64 character, so it is the length that is
  // refused and not the content.
  EXPECT_THROW(Pavona::extract_channel_community_cursor(std::string(Pavona::kMaxCommunityToken + 1, 'A')),
               std::length_error);
}

// Real ids: a short text may read as a nested message to the decoder, which guesses kinds.
constexpr const char* kChannel = "UCsXVk37bltHxD1rDPwtNM8Q";
constexpr const char* kPostId = "UgkxV0cUbHmK0Zqm4nlm2mGMGrJQ0yHrNvXn";

TEST(CommunityCursor, CarriesTheCallersChannelBackAndReadsPostParameters) {
  // In decoded keys the middle number is the field's place in its message, counted from 0:
  // "3:1:string" is field 3, standing second.
  const Quillon::Any token = Quillon::decode_token(Pavona::community_continuation_token(kChannel, "CURSOR=="));
  EXPECT_EQ(token["80226972:0:embedded"]["2:0:string"].as_string(), kChannel);
  EXPECT_EQ(token["80226972:0:embedded"]["3:1:string"].as_string(), "CURSOR==");
  // The token comes percent-encoded, its "=" padding written as "%3D".
  EXPECT_NE(Pavona::community_continuation_token(kChannel, "x").find("%3D"), std::string::npos);

  const std::string params = Pavona::community_post_params(kChannel, kPostId);
  const Quillon::Any fields = Quillon::decode_token(params);
  EXPECT_EQ(fields["56:0:embedded"]["2:0:string"].as_string(), kChannel);
  EXPECT_EQ(fields["56:0:embedded"]["3:1:string"].as_string(), kPostId);
  // The channel is written twice in the parameters, in fields 2 and 11, with the post id between
  // them in field 3.
  EXPECT_EQ(fields["56:0:embedded"]["11:2:string"].as_string(), kChannel);
  EXPECT_EQ(Pavona::decode_ucid_from_post_protobuf(params), kChannel);
  // Field 2 must be the first field of field 56.
  EXPECT_THROW(Pavona::decode_ucid_from_post_protobuf(
                   Quillon::encode_token(Json::parse(R"({"56:embedded": {"3:string": "p", "2:string": "UC"}})"))),
               Quillon::MissingKey);
}

}  // namespace
