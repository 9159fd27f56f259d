/*
 * Feeds hand-written platform answers to parse_youtube and checks the JSON or HTML document that
 * comes back. Small builders assemble the answers in two shapes: renderer comments, which hold
 * their data inline, and entity comments, whose view model only names keys of records kept
 * elsewhere in the answer. The parse helper fixes the video id and locale and reads the result
 * back, while tests that care about the exact text call parse_youtube themselves. Times are
 * compared with a fixed clock that the fixture holds, so relative dates give exact seconds.
 */
#include "server/content/comments/parse_comments.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace {

using Pavona::Comments::parse_youtube;

// A renderer-shape thread; `extra` goes into the comment renderer.
std::string renderer_thread(const std::string& id, const std::string& text, const std::string& extra = "") {
  // The pieces are pasted in unescaped, so id and text must already be valid inside a JSON string.
  // The extra text follows publishedTimeText and therefore starts with a comma when it is not
  // empty.
  return R"({"commentThreadRenderer": {"comment": {"commentRenderer": {"commentId": ")" + id +
         R"(", "authorText": {"simpleText": "Ann"}, "authorEndpoint": {"browseEndpoint": {"browseId": "UCann",
         "canonicalBaseUrl": "/@ann"}}, "authorIsChannelOwner": false, "contentText": {"runs": [{"text": ")" +
         text + R"("}]}, "publishedTimeText": {"runs": [{"text": "2 days ago"}]})" + extra + "}}}}";
}

// The header is the JSON value of countText, an object and not a bare string. When given, it
// becomes a separate endpoint placed ahead of the body; when empty, that endpoint is left out
// altogether, which is how a test gets an answer without a count.
std::string body_page(const std::string& items, const std::string& header = "") {
  std::string endpoints;
  if (!header.empty()) {
    endpoints += R"({"reloadContinuationItemsCommand": {"slot": "RELOAD_CONTINUATION_SLOT_HEADER",
                  "continuationItems": [{"commentsHeaderRenderer": {"countText": )" +
                 header + "}}]}},";
  }
  endpoints +=
      R"({"reloadContinuationItemsCommand": {"slot": "RELOAD_CONTINUATION_SLOT_BODY", "continuationItems": [)" + items +
      "]}}";
  return R"({"onResponseReceivedEndpoints": [)" + endpoints + "]}";
}

// This item stands beside the comments in a list, or inside the replies of a thread, where it
// names the token for the next request.
std::string continuation_item(const std::string& token) {
  return R"({"continuationItemRenderer": {"continuationEndpoint": {"continuationCommand": {"token": ")" + token +
         R"("}}}})";
}

// Defaults to JSON for a video. With post set, the same id "vid" is taken as that of a post.
boost::json::value parse(const std::string& answer, std::string_view format = "json", bool post = false) {
  return Json::parse(parse_youtube("vid", Json::parse_object(answer), format, "en-US", false, post));
}

class ParseComments : public testing::Test {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  // Built anew for each test, before its body calls the parser with a relative date.
  TestSupport::FixedClock clock_;
};

// An answer with none of the known comment containers is reported as an exception, unlike the
// header without a body below, which gives an empty result.
TEST_F(ParseComments, AnAnswerWithoutCommentsIsNotFound) {
  EXPECT_THROW(parse(R"({"contents": {}})"), Pavona::NotFoundException);
}

TEST_F(ParseComments, AHeaderWithoutBodyGivesTheEmptyResultInEitherFormat) {
  const std::string answer = R"({"onResponseReceivedEndpoints": [{"reloadContinuationItemsCommand": {
      "slot": "RELOAD_CONTINUATION_SLOT_HEADER", "continuationItems": [{"commentsHeaderRenderer":
      {"countText": {"simpleText": "5 Comments"}}}]}}]})";
  // The 5 of the header is not passed on: without a body the JSON form has no count and the HTML
  // form says 0. The video id is missing from both.
  EXPECT_EQ(parse_youtube("vid", Json::parse_object(answer), "json", "en-US", false, false), R"({"comments":[]})");
  EXPECT_EQ(parse_youtube("vid", Json::parse_object(answer), "html", "en-US", false, false),
            R"({"contentHtml":"","commentCount":0})");
  // A format other than json, here xml, gets the same answer as html.
  EXPECT_EQ(parse_youtube("vid", Json::parse_object(answer), "xml", "en-US", false, false),
            R"({"contentHtml":"","commentCount":0})");
}

// The count text is raw JSON for the header, so a case can choose between simpleText and runs.
struct CountCase {
  const char* count_text;
  std::int64_t want;
};

class CommentCount : public ParseComments, public testing::WithParamInterface<CountCase> {};

TEST_P(CommentCount, KeepsOnlyTheDigitsOfTheHeader) {
  const boost::json::value doc = parse(body_page(renderer_thread("c1", "hi"), GetParam().count_text));
  EXPECT_EQ(doc.at("commentCount").as_int64(), GetParam().want);
}

// The comma in 1,234 is dropped and gives 1234, and runs are joined before the digits are taken,
// so "87" and " Comments" give 87. Text without digits gives 0. So does 99999999999, which is
// larger than a 32-bit integer can hold, instead of an error or a cut-off number.
INSTANTIATE_TEST_SUITE_P(Texts, CommentCount,
                         testing::Values(CountCase{R"({"simpleText": "1,234 Comments"})", 1234},
                                         CountCase{R"({"runs": [{"text": "87"}, {"text": " Comments"}]})", 87},
                                         CountCase{R"({"simpleText": "Comments"})", 0},
                                         CountCase{R"({"simpleText": "99999999999 Comments"})", 0}));

TEST_F(ParseComments, TheLastOfTwoContinuationItemsIsTheNextPageAndNeitherIsAComment) {
  const boost::json::value doc = parse(body_page(renderer_thread("c1", "a") + "," + continuation_item("first") + "," +
                                                 renderer_thread("c2", "b") + "," + continuation_item("second")));
  // Four items go in and two comments come out. The size is asserted so that a continuation item
  // counted as a comment stops the test here.
  ASSERT_EQ(doc.at("comments").as_array().size(), 2u);
  EXPECT_EQ(doc.at("continuation"), "second");
  // With no header in the answer the key is absent, which a reader can tell apart from a count of
  // 0.
  EXPECT_EQ(doc.as_object().find("commentCount"), doc.as_object().end());
  EXPECT_EQ(doc.at("videoId"), "vid");
}

TEST_F(ParseComments, ARendererCommentHasItsKeysInOrder) {
  const boost::json::value doc = parse(body_page(renderer_thread(
      "c1", "a < b",
      R"(, "authorThumbnail": {"thumbnails": [{"url": "https://yt3.ggpht.com/x", "width": 48, "height": 48}]},
         "actionButtons": {"commentActionButtonsRenderer": {"likeButton": {"toggleButtonRenderer":
         {"accessibilityData": {"accessibilityData": {"label": "Like this comment along with 1,204 other people"}}}}}},
         "pinnedCommentBadge": {}, "replyCount": 3)")));
  const boost::json::object& comment = doc.at("comments").at(0).as_object();
  // The object keeps its members in the order they were written, so comparing the list of keys
  // checks both which keys exist and their order. The replyCount given to the renderer does not
  // appear, as this thread has no replies block.
  std::vector<std::string> keys;
  for (const auto& member : comment) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"commentId", "verified", "author", "authorThumbnails", "likeCount",
                                            "authorId", "authorUrl", "authorIsChannelOwner", "isPinned", "isSponsor",
                                            "content", "contentHtml", "isEdited", "published", "publishedText"}));
  // The number is taken out of the label's sentence, and its comma is dropped: "1,204 other
  // people" gives 1204.
  EXPECT_EQ(comment.at("likeCount"), 1204);
  // The same text appears twice, escaped in contentHtml and as written in content.
  EXPECT_EQ(comment.at("contentHtml"), "a &lt; b");
  EXPECT_EQ(comment.at("content"), "a < b");
  EXPECT_EQ(comment.at("authorUrl"), "/@ann");
  EXPECT_EQ(comment.at("isPinned"), true);
  EXPECT_EQ(comment.at("publishedText"), "2 days ago");
}

// "Like" alone is the label of a comment nobody has liked, so it must give 0 and leave the rest of
// the comment intact.
TEST_F(ParseComments, ALikeLabelWithoutDigitsCountsNoLikes) {
  const boost::json::value doc = parse(body_page(
      renderer_thread("c1", "a",
                      R"(, "actionButtons": {"commentActionButtonsRenderer": {"likeButton": {"toggleButtonRenderer":
         {"accessibilityData": {"accessibilityData": {"label": "Like"}}}}}})")));
  EXPECT_EQ(doc.at("comments").at(0).at("likeCount"), 0);
  EXPECT_EQ(doc.at("comments").at(0).at("contentHtml"), "a");
}

TEST_F(ParseComments, AnEditedDateIsReadWithoutItsMark) {
  // Leaves out the author's name, endpoint and text to show what stands in their place. The raw
  // string needs the ~ delimiter, because "(edited)" is followed by a quote and would end a plain
  // one.
  const std::string thread = R"~({"commentThreadRenderer": {"comment": {"commentRenderer": {"commentId": "c1",
      "authorIsChannelOwner": true, "publishedTimeText": {"runs": [{"text": "2 days ago (edited)"}]}}}}})~";
  const boost::json::value comment = parse(body_page(thread)).at("comments").at(0);
  EXPECT_EQ(comment.at("isEdited"), true);
  // The mark is removed before the date is read, so "2 days ago (edited)" gives the same time as
  // "2 days ago": 48 hours before the fixed clock, in seconds since the epoch.
  EXPECT_EQ(comment.at("published").as_int64(),
            std::chrono::duration_cast<std::chrono::seconds>(
                (TestSupport::kFixedNow - std::chrono::hours(48)).time_since_epoch())
                .count());
  // Missing author and text fields come out as empty strings, so the keys are still there to be
  // read.
  EXPECT_EQ(comment.at("author"), "");
  EXPECT_EQ(comment.at("authorId"), "");
  EXPECT_EQ(comment.at("contentHtml"), "");
}

// A page of comments whose times are written in other languages or cannot be read: each time
// is read or left out, edit notes in any language are seen, and the page is served in either
// format.
TEST_F(ParseComments, OddTimesAreReadOrLeftOutAndThePageServed) {
  // Unlike renderer_thread, this builder varies the time and also writes a like button, because
  // the same page is later rendered as HTML.
  const auto thread = [](const std::string& id, const std::string& time) {
    return R"({"commentThreadRenderer": {"comment": {"commentRenderer": {"commentId": ")" + id +
           R"(", "authorIsChannelOwner": false, "authorText": {"simpleText": "Ann"}, "authorEndpoint":
           {"browseEndpoint": {"browseId": "UCann", "canonicalBaseUrl": "/@ann"}}, "actionButtons":
           {"commentActionButtonsRenderer": {"likeButton": {"toggleButtonRenderer": {"accessibilityData":
           {"accessibilityData": {"label": "3 likes"}}}}}}, "contentText": {"runs": [{"text": "hi"}]},
           "publishedTimeText": {"runs": [{"text": ")" +
           time + R"("}]}}}}})";
  };
  const std::string page = body_page(thread("de", "vor 4 Jahren (bearbeitet)") + "," + thread("odd", "neulich") + "," +
                                     thread("fr", "il y a 3 jours (modifié)"));
  const boost::json::value doc = parse(page);
  const boost::json::array& comments = doc.at("comments").as_array();
  ASSERT_EQ(comments.size(), 3u);
  // Turns a time point into whole seconds, the unit in which published is written.
  const auto seconds = [](Pavona::Time t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  // Four calendar years before 2024-03-31 12:34:56.
  EXPECT_EQ(comments[0].at("published").as_int64(),
            seconds(Pavona::Time(std::chrono::sys_days(std::chrono::year(2020) / 3 / 31)) + std::chrono::hours(12) +
                    std::chrono::minutes(34) + std::chrono::seconds(56)));
  EXPECT_EQ(comments[0].at("isEdited"), true);
  // A time that cannot be read leaves out both keys, so no wrong date is shown, and isEdited is
  // still written as false.
  EXPECT_FALSE(comments[1].as_object().contains("published"));
  EXPECT_FALSE(comments[1].as_object().contains("publishedText"));
  EXPECT_EQ(comments[1].at("isEdited"), false);
  // Days, unlike years, are a fixed length, so the French text gives exactly 72 hours before the
  // clock.
  EXPECT_EQ(comments[2].at("published").as_int64(), seconds(TestSupport::kFixedNow - std::chrono::days(3)));
  EXPECT_EQ(comments[2].at("isEdited"), true);

  // The page is parsed a second time as HTML, since the template has to cope with a comment that
  // has no published time. The unread word must not slip into the page either.
  const std::string html(parse(page, "html").at("contentHtml").as_string());
  EXPECT_EQ(html.find("neulich"), std::string::npos);
  EXPECT_NE(html.find("<p><span>"), std::string::npos) << html;
}

// An entity-shape page: view models whose data is in the mutations.
std::string entity_page(const std::string& content, const std::string& mutations_extra = "", bool with_entities = true,
                        const std::string& heart = "TOOLBAR_HEART_STATE_UNHEARTED") {
  // The view model holds no author or text itself: "ck" leads to the comment's record and "tk" to
  // the toolbar state that carries the heart. The replies block holds one continuation item, whose
  // token is the one for loading the replies.
  const std::string thread = R"({"commentThreadRenderer": {"replies": {"commentRepliesRenderer": {"contents": [)" +
                             continuation_item("replies-token") +
                             R"(]}}, "commentViewModel": {"commentViewModel": {"commentKey": "ck",
      "toolbarStateKey": "tk", "commentId": "Ugx1", "pinnedText": "Pinned"}}}})";
  std::string mutations;
  if (with_entities) {
    // The content is a JSON object pasted in as a value, and the extra text lands at the end of
    // the author object, so it needs a leading comma. Only the heart state comes from the second
    // record.
    mutations = R"([{"entityKey": "ck", "payload": {"commentEntityPayload": {"key": "ck", "properties": {
        "content": )" +
                content + R"(, "publishedTime": "3 hours ago"}, "author": {"channelId": "UCbob",
        "displayName": "@bob", "avatarThumbnailUrl": "https://yt3.ggpht.com/bob", "isVerified": true,
        "isCreator": false)" +
                mutations_extra + R"(}, "toolbar": {"likeCountNotliked": "1.2K", "replyCount": "14",
        "creatorThumbnailUrl": "https://yt3.ggpht.com/owner", "heartActiveTooltip": "\u2764 by @owner"}}}},
        {"entityKey": "tk", "payload": {"engagementToolbarStateEntityPayload": {"heartState": ")" +
                heart + R"("}}}])";
  } else {
    // With no records the two keys lead nowhere, and the content, extra and heart arguments are
    // not used.
    mutations = "[]";
  }
  return R"({"onResponseReceivedEndpoints": [{"appendContinuationItemsAction": {"continuationItems": [)" + thread +
         R"(]}}], "frameworkUpdates": {"entityBatchUpdate": {"mutations": )" + mutations + "}}}";
}

TEST_F(ParseComments, AnEntityCommentReadsItsRecords) {
  // The comment is held by value, because the document it is taken from is a temporary that ends
  // with this statement.
  const boost::json::object comment =
      parse(entity_page(R"({"content": "hello"})", R"(, "sponsorBadgeUrl": "https://yt3.ggpht.com/badge")", true,
                        "TOOLBAR_HEART_STATE_HEARTED"))
          .at("comments")
          .at(0)
          .as_object();
  std::vector<std::string> keys;
  for (const auto& member : comment) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"authorId", "authorUrl", "author", "verified", "authorThumbnail",
                                            "authorIsChannelOwner", "isSponsor", "sponsorIconUrl", "likeCount",
                                            "creatorHeart", "isPinned", "commentId", "content", "contentHtml",
                                            "isEdited", "published", "publishedText", "replies"}));
  // The record gives a channel id and no address, so the link is built from the id, UCbob.
  EXPECT_EQ(comment.at("authorUrl"), "/channel/UCbob");
  // The short form is expanded, so "1.2K" becomes 1200.
  EXPECT_EQ(comment.at("likeCount"), 1200);
  // No field says that the author is a sponsor; the presence of a badge address is enough.
  EXPECT_EQ(comment.at("isSponsor"), true);
  EXPECT_EQ(comment.at("isPinned"), true);
  // The name is what remains of the tooltip "❤ by @owner" once the words before it are removed.
  EXPECT_EQ(comment.at("creatorHeart").at("creatorName"), "@owner");
  // The record writes the count as the string "14", and the result holds a number.
  EXPECT_EQ(comment.at("replies").at("replyCount"), 14);
  EXPECT_EQ(comment.at("replies").at("continuation"), "replies-token");
}

TEST_F(ParseComments, AnEntityCommentWithoutRecordsKeepsOnlyWhatTheViewModelHolds) {
  const boost::json::object comment = parse(entity_page("", "", false)).at("comments").at(0).as_object();
  std::vector<std::string> keys;
  for (const auto& member : comment) keys.emplace_back(member.key());
  // Keys that depend on a record, such as author, likeCount and published, are absent here and not
  // filled with empty values. content and contentHtml are written all the same.
  EXPECT_EQ(keys, (std::vector<std::string>{"isPinned", "commentId", "content", "contentHtml", "replies"}));
  // Without a toolbar record there is no 14 to read, and the count falls to 1 although the replies
  // token is still offered.
  EXPECT_EQ(comment.at("replies").at("replyCount"), 1);
}

TEST_F(ParseComments, RunsCountAnEmojiAsTwoUnits) {
  // Run positions count UTF-16 units. The emoji takes 0 and 1, the space 2, "see" 3 to 5 and the
  // next space 6, so the run starts at the < in 7 and its six units cover <this>. Counted in whole
  // characters, position 7 would be the t and the link would begin one character late.
  const std::string content = R"({"content": "\ud83d\ude00 see <this>", "commandRuns": [{"startIndex": 7,
      "length": 6, "onTap": {"innertubeCommand": {"urlEndpoint": {"url": "https://example.com/x"}}}}]})";
  const std::string html = std::string(parse(entity_page(content)).at("comments").at(0).at("contentHtml").as_string());
  // The four bytes are the emoji in UTF-8, so this also shows that the pair of units was not split
  // on the way.
  EXPECT_NE(html.find("\xf0\x9f\x98\x80 see <a"), std::string::npos) << html;
  // The brackets are escaped inside the link, and the link closes right after the last one.
  EXPECT_NE(html.find("&lt;this&gt;</a>"), std::string::npos) << html;
}

TEST_F(ParseComments, AReplyPageWritesNoRepliesAndThePostFlagNamesThePost) {
  // A replies member has to stand next to the comment in the same thread, so the opening of
  // renderer_thread's result is cut off by its length and a new opening with that member is put in
  // front. The cut text must match the start of that builder's output exactly.
  const std::string answer = R"({"continuationContents": {"commentRepliesContinuation": {"contents": [)" +
                             std::string(R"({"commentThreadRenderer": {"replies": {"commentRepliesRenderer": {}},)") +
                             renderer_thread("r1", "x").substr(std::string(R"({"commentThreadRenderer": {)").size()) +
                             "]}}}";
  // With the post flag set, the id "vid" is written under postId.
  const boost::json::value doc = parse(answer, "json", true);
  EXPECT_EQ(doc.at("postId"), "vid");
  // The thread does have a replies block, yet the key is left out, because the answer is itself a
  // page of replies.
  EXPECT_EQ(doc.at("comments").at(0).as_object().find("replies"), doc.at("comments").at(0).as_object().end());
}

TEST_F(ParseComments, TheHtmlFormWrapsTheTemplateWithTheCount) {
  // The like button is supplied because the HTML form shows the number of likes. A header of just
  // "7" checks that a count needs no word after it.
  const boost::json::value doc =
      parse(body_page(renderer_thread("c1", "hi", R"(, "actionButtons": {"commentActionButtonsRenderer": {
                "likeButton": {"toggleButtonRenderer": {"accessibilityData": {"accessibilityData":
                {"label": "Like this comment along with 3 other people"}}}}}})") +
                          "," + continuation_item("next"),
                      R"({"simpleText": "7"})"),
            "html");
  // The count stands beside the markup in the wrapper, so a page can use it without reading the
  // HTML.
  EXPECT_EQ(doc.at("commentCount"), 7);
  const std::string html(doc.at("contentHtml").as_string());
  // The token and the permalink show that the template received both the continuation and the
  // video id along with the comments.
  EXPECT_NE(html.find("data-continuation=\"next\""), std::string::npos);
  EXPECT_NE(html.find("https://www.youtube.com/watch?v=vid&amp;lc=c1"), std::string::npos);
}

}  // namespace
