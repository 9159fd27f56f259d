/*
 * Builds comment documents as JSON text, runs them through template_youtube and searches the
 * resulting HTML for the pieces that matter. item writes one complete comment and render wraps
 * comments in a document, so a test states just the fields it is about. The fixture loads the
 * locale tables once per suite, before a test asks for grouped numbers or worded links. The
 * parameterised fixtures send tables of small cases down the same path, badges first and post
 * links later.
 */
#include "server/content/comments/comments_template.hpp"

#include "lib/json/parse.hpp"
#include "server/base/i18n/locale_tables.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <string>

namespace {

using Pavona::Frontend::Comments::template_youtube;

// The extra text is pasted in before the closing brace, so it is either empty or starts with a
// comma and a quoted key. The fixed like count, 1234567, is long enough to need two grouping
// separators.
std::string item(const std::string& extra) {
  return R"({"commentId": "c1", "author": "Ann", "authorUrl": "/channel/UCann", "authorIsChannelOwner": false,
      "contentHtml": "text", "published": 1711800000, "isEdited": false, "likeCount": 1234567,
      "authorThumbnail": "https://yt3.ggpht.com/ann=s88?x=1")" +
         extra + "}";
}

// The document's extra members follow the array and obey the same leading comma rule. Passing them
// replaces the default, so a caller that names an authorId instead gets a document without a
// videoId.
std::string render(const std::string& items, const std::string& document_extra = R"(, "videoId": "vid")",
                   bool thin = false) {
  return template_youtube(Json::parse(R"({"comments": [)" + items + "]" + document_extra + "}"), "en-US", thin);
}

class CommentsTemplate : public testing::Test {
 protected:
  static void SetUpTestSuite() { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(NIMBREL_SHIPPED_LOCALES); }
  // A member rather than a local, so it is in place before a test body starts and goes away after
  // it.
  TestSupport::FixedClock clock_;
};

// An empty want means that nothing has to be present. The unwanted text must not be empty, because
// find reports an empty string at position 0 and the absence check would then fail.
struct BadgeCase {
  const char* extra;
  const char* want;      // present
  const char* unwanted;  // absent
};

class Badges : public CommentsTemplate, public testing::WithParamInterface<BadgeCase> {};

TEST_P(Badges, FollowVerifiedAndOwner) {
  const std::string html = render(item(GetParam().extra));
  if (*GetParam().want) {
    EXPECT_NE(html.find(GetParam().want), std::string::npos) << html;
  }
  EXPECT_EQ(html.find(GetParam().unwanted), std::string::npos) << html;
}

// The closing quote in the searched text separates the two icons: without it, ion-md-checkmark
// would also be found inside ion-md-checkmark-circle. A verified owner gets the circle alone, and
// a comment with neither field gets no checkmark.
INSTANTIATE_TEST_SUITE_P(Cases, Badges,
                         testing::Values(BadgeCase{R"(, "verified": true)", "ion-md-checkmark\"", "checkmark-circle"},
                                         BadgeCase{R"(, "verified": true, "authorIsChannelOwner": true)",
                                                   "ion-md-checkmark-circle", "ion-md-checkmark\""},
                                         BadgeCase{"", "", "checkmark"}));

// A pinned comment starts with its author like any other, and the replies link says how many
// the platform counted, none included.
INSTANTIATE_TEST_SUITE_P(
    PinnedAndUncounted, Badges,
    testing::Values(
        BadgeCase{R"(, "isPinned": true)",
                  R"(<div class="pure-u-20-24 pure-u-md-22-24"><p><b><a class="" href="/channel/UCann" dir="auto">)"
                  R"(Ann</a>)",
                  "Pinned"},
        BadgeCase{R"(, "replies": {"replyCount": 0, "continuation": "t"})",
                  R"(data-continuation="t" data-onclick="get_youtube_replies" data-load-replies>View 0 replies)",
                  "Show replies"}));

// The picture's host gives way to the /ggpht path while its size suffix and query stay, and the
// ampersand of the permalink is escaped inside the attribute. The document has no continuation, so
// no Load more link may appear.
TEST_F(CommentsTemplate, ProxiesImagesGroupsLikesAndLinksThePlatformPermalink) {
  const std::string html = render(item(""));
  EXPECT_NE(html.find(R"(src="/ggpht/ann=s88?x=1")"), std::string::npos) << html;
  EXPECT_NE(html.find("</i> 1,234,567"), std::string::npos) << html;
  EXPECT_NE(html.find(R"(href="https://www.youtube.com/watch?v=vid&amp;lc=c1")"), std::string::npos) << html;
  EXPECT_EQ(html.find("Load more"), std::string::npos);
}

// A German page groups the likes and the replies' count as German does.
TEST_F(CommentsTemplate, GroupsLikesAndRepliesInThePagesLocale) {
  // render is fixed to en-US, so the template is called directly here.
  const std::string html = template_youtube(
      Json::parse(R"({"comments": [)" + item(R"(, "replies": {"replyCount": 12345, "continuation": "t"})") +
                  R"(], "videoId": "vid"})"),
      "de", false);
  EXPECT_NE(html.find("</i> 1.234.567"), std::string::npos) << html;
  // Matching stops at the space after the number, which leaves the German wording of the link
  // open.
  EXPECT_NE(html.find(">12.345 "), std::string::npos) << html;
  EXPECT_EQ(html.find("1,234,567"), std::string::npos) << html;
}

// The three pictures share a host, so their paths tell which ones thin mode drops: ann and owner
// go, badge stays. The heart's title must survive without its picture.
TEST_F(CommentsTemplate, ThinModeEmptiesAvatarAndHeartButKeepsSponsorIcons) {
  const std::string html = render(item(R"(, "isSponsor": true, "sponsorIconUrl": "https://yt3.ggpht.com/badge",
      "creatorHeart": {"creatorThumbnail": "https://yt3.ggpht.com/owner", "creatorName": "Owner"})"),
                                  R"(, "videoId": "vid")", true);
  EXPECT_EQ(html.find("/ggpht/ann"), std::string::npos) << html;
  EXPECT_EQ(html.find("/ggpht/owner"), std::string::npos) << html;
  EXPECT_NE(html.find(R"(src="/ggpht/badge")"), std::string::npos) << html;
  EXPECT_NE(html.find(R"(title="Owner marked it with a ❤")"), std::string::npos) << html;
}

// With an authorId and no videoId, the links lead to the channel's post. The reply count sits
// directly on the comment here, not in a replies object. With singlePost set, the link to the
// post's own page is gone.
TEST_F(CommentsTemplate, ACommunityDocumentLinksPostsAndTheirReplies) {
  const std::string html = render(item(R"(, "replyCount": 3)"), R"(, "authorId": "UCchan")");
  EXPECT_NE(html.find(R"(href="/post/c1?ucid=UCchan")"), std::string::npos) << html;
  EXPECT_NE(html.find("View 3 replies"), std::string::npos) << html;
  EXPECT_NE(html.find("https://www.youtube.com/channel/UCchan/community?lb=c1"), std::string::npos) << html;
  const std::string single = render(item(""), R"(, "authorId": "UCchan", "singlePost": true)");
  EXPECT_EQ(single.find("/post/c1"), std::string::npos) << single;
}

// The link from a post of a community page to its own page: for every post without replies,
// with their count in words, none counted included.
struct PostReplyCase {
  // Becomes the suffix of the test name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* extra;
  const char* want;  // the link's text
};

class PostReplyLinks : public CommentsTemplate, public testing::WithParamInterface<PostReplyCase> {};

TEST_P(PostReplyLinks, FollowTheReplyCount) {
  const std::string html = render(item(GetParam().extra), R"(, "authorId": "UCchan")");
  // Matching from the opening tag to the closing one pins the whole link text, so a count of 1
  // worded as "View 1 replies" would fail.
  const std::string link = R"(<a href="/post/c1?ucid=UCchan">)";
  EXPECT_NE(html.find(link + GetParam().want + "</a>"), std::string::npos) << html;
}

INSTANTIATE_TEST_SUITE_P(Cases, PostReplyLinks,
                         testing::Values(PostReplyCase{"none_counted", R"(, "replyCount": 0)", "View 0 replies"},
                                         PostReplyCase{"no_count", "", "View 0 replies"},
                                         PostReplyCase{"one", R"(, "replyCount": 1)", "View 1 reply"},
                                         PostReplyCase{"grouped", R"(, "replyCount": 1234)", "View 1,234 replies"}),
                         [](const testing::TestParamInfo<PostReplyCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(CommentsTemplate, RepliesAndLoadMoreCarryTheirTokens) {
  const std::string html =
      render(item(R"(, "replies": {"replyCount": 1, "continuation": "rep\"tok"})"), R"(, "continuation": "more")");
  // The token holds a quote, which has to be escaped or it would end the data-continuation
  // attribute early.
  EXPECT_NE(
      html.find(
          R"(data-continuation="rep&quot;tok" data-onclick="get_youtube_replies" data-load-replies>View 1 reply)"),
      std::string::npos)
      << html;
  EXPECT_NE(html.find(R"(data-continuation="more" data-onclick="get_youtube_replies" data-load-more>Load more)"),
            std::string::npos)
      << html;
  // With no comments the output is compared whole, so even an empty wrapper would show. The raw
  // string needs the ~ delimiter because void(0) is followed by a quote, which would end a plain
  // one.
  EXPECT_EQ(
      render("", R"(, "continuation": "x")"),
      R"~(<div class="pure-g"><div class="pure-u-1"><p><a href="javascript:void(0)" data-continuation="x" data-onclick="get_youtube_replies" data-load-more>Load more</a></p></div></div>)~");
}

TEST_F(CommentsTemplate, AttachmentsAndTheirFaults) {
  // Of the two thumbnails the second is shown, hence the path ending in b.
  const std::string image =
      render(item(R"(, "attachment": {"type": "image", "imageThumbnails": [{"url": "https://i.ytimg.com/a"},
          {"url": "https://i.ytimg.com/b"}]})"));
  EXPECT_NE(image.find(R"(src="/ggpht/b")"), std::string::npos) << image;
  // Each inner list is one picture in two sizes. Slides are counted from 1, and their ids start
  // with the comment's own id, c1.
  const std::string carousel = render(item(R"(, "attachment": {"type": "multiImage", "images": [
      [{"url": "https://i.ytimg.com/1a"}, {"url": "https://i.ytimg.com/1b"}],
      [{"url": "https://i.ytimg.com/2a"}, {"url": "https://i.ytimg.com/2b"}]]})"));
  EXPECT_NE(carousel.find(R"(id="c1-slide-2" aria-label="Slide 2 of 2")"), std::string::npos) << carousel;
  // A list with a single thumbnail throws; it does not fall back to the first entry.
  EXPECT_THROW(render(item(R"(, "attachment": {"type": "image", "imageThumbnails": [{"url": "x"}]})")),
               std::out_of_range);
  EXPECT_ANY_THROW(render(R"({"author": "x"})"));
}

}  // namespace
